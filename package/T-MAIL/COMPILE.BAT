@echo off
rem COMPILE.BAT -- builds the T-Mail nodelist index (settings in TNC.CTL).
echo Compiling the nodelist for T-Mail...
if not exist NDL\NUL md NDL
if not exist TNC.COM goto nocompiler
TNC.COM TNC.CTL
if errorlevel 1 goto failed
echo The nodelist index is in NDL\NODELIST.IDX.
goto end
:failed
echo TNC failed: see TNC.LOG.
goto end
:nocompiler
echo TNC.COM not found: put the nodelist compiler into this folder.
:end
