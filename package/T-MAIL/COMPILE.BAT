:; echo "Compiling the nodelist for T-Mail: TNC.EXE is a DOS program, nothing to do here."; exit 0 #
@echo off
rem COMPILE.BAT -- builds the T-Mail nodelist index (settings in TNC.CTL).
echo Compiling the nodelist for T-Mail...
if not exist TNC.EXE goto nocompiler
TNC.EXE TNC.CTL
goto end
:nocompiler
echo TNC.EXE not found: put the nodelist compiler into this folder.
:end
