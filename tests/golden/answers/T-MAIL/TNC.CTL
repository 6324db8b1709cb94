;==============================================================================
; TNC.CTL -- компилятор нодлиста для T-Mail
;==============================================================================
; COMPILE.BAT читает этот файл и строит индекс нодлиста в ..\NODELIST\
;
Address   2:5020/1234.56
Nodelist        ..\NODELIST\NODELIST.*
Pointlist       ..\NODELIST\POINTS.*
Index           ..\NODELIST\T-MAIL.IDX
Cost            Local 0  Zone 1  World 5
;
