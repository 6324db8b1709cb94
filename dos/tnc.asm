; TNC.COM: the demo package's stand-in for the T-Mail nodelist compiler (a DOS program).
;
;   TNC [control file]        (TNC.CTL when none is named)
;
; Reads the control file, writes its settings (every line that is neither empty nor a
; comment starting with ';') into NDL\NODELIST.IDX and one line of what it did into
; TNC.LOG, and says the same on the screen. The NDL folder must exist (COMPILE.BAT makes it).
; Exit codes (errorlevels): 0 done, 1 the control file cannot be read, 2 the index or the
; log cannot be written.
;
; Assemble: nasm -f bin -o TNC.COM tnc.asm
        cpu     8086
        org     100h

start:
        ; The control file's name: the first word of the command tail, else TNC.CTL.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, ctlname
        call    skipblanks
        jcxz    .default
.copy:  lodsb
        cmp     al, ' '
        jbe     .named
        cmp     di, ctlname + 79
        jae     .named
        stosb
        loop    .copy
.named: xor     al, al
        stosb
        jmp     .open
.default:
        mov     si, defaultctl
.cpdef: lodsb
        stosb
        or      al, al
        jnz     .cpdef

.open:  mov     ax, 3D00h               ; open for reading
        mov     dx, ctlname
        int     21h
        jc      noctl
        mov     bx, ax
        mov     ah, 3Fh                 ; read it whole (up to the buffer's size)
        mov     cx, BUFSIZE
        mov     dx, buffer
        int     21h
        jc      noctl
        mov     [ctllen], ax
        mov     ah, 3Eh
        int     21h

        ; Copy the settings lines into the output buffer.
        mov     si, buffer
        mov     cx, [ctllen]
        mov     di, outbuf
.line:  jcxz    .done
        inc     word [lines]
        mov     bx, si                  ; the line's first byte
        mov     dx, cx                  ; bytes left at its start
        ; skip leading blanks to judge the line
.lead:  jcxz    .eol
        mov     al, [si]
        cmp     al, ' '
        je      .blank
        cmp     al, 9
        jne     .judge
.blank: inc     si
        dec     cx
        jmp     .lead
.judge: cmp     al, ';'
        je      .skip
        cmp     al, 13
        je      .skip
        cmp     al, 10
        je      .skip
        ; a settings line: copy it from its first byte up to and including LF
        mov     si, bx
        mov     cx, dx
        inc     word [settings]
.cpl:   lodsb
        stosb
        dec     cx
        cmp     al, 10
        je      .line
        jcxz    .lastline
        jmp     .cpl
.lastline:
        mov     ax, 0A0Dh               ; the file's last line had no line end
        stosw
        jmp     .done
.skip:  ; to the byte after the next LF
        jcxz    .done
        lodsb
        dec     cx
        cmp     al, 10
        jne     .skip
        jmp     .line
.eol:   jmp     .done
.done:  mov     [outlen], di

        ; NDL\NODELIST.IDX
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, idxname
        int     21h
        jc      nowrite
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [outlen]
        sub     cx, outbuf
        mov     dx, outbuf
        int     21h
        jc      nowrite
        mov     ah, 3Eh
        int     21h

        ; The report line: "TNC: <lines> lines read from <file>, <settings> settings written to NDL\NODELIST.IDX"
        mov     di, report
        mov     si, msgtnc
        call    copyz
        mov     ax, [lines]
        call    putnum
        mov     si, msgread
        call    copyz
        mov     si, ctlname
        call    copyz
        mov     si, msgcomma
        call    copyz
        mov     ax, [settings]
        call    putnum
        mov     si, msgwritten
        call    copyz
        mov     [replen], di

        ; TNC.LOG
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, logname
        int     21h
        jc      nowrite
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [replen]
        sub     cx, report
        mov     dx, report
        int     21h
        jc      nowrite
        mov     ah, 3Eh
        int     21h

        ; and the screen
        mov     bx, 1
        mov     ah, 40h
        mov     cx, [replen]
        sub     cx, report
        mov     dx, report
        int     21h
        mov     ax, 4C00h
        int     21h

noctl:  mov     dx, msgnoctl
        mov     ah, 9
        int     21h
        mov     ax, 4C01h
        int     21h

nowrite:
        mov     dx, msgnowrite
        mov     ah, 9
        int     21h
        mov     ax, 4C02h
        int     21h

; si: command tail, cx: bytes left. Skips blanks.
skipblanks:
        jcxz    .r
        cmp     byte [si], ' '
        ja      .r
        inc     si
        dec     cx
        jmp     skipblanks
.r:     ret

; Copies the zero-ended text at si to di (without the zero).
copyz:  lodsb
        or      al, al
        jz      .r
        stosb
        jmp     copyz
.r:     ret

; Writes ax in decimal at di.
putnum: mov     bx, 10
        xor     cx, cx
.div:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .div
.out:   pop     ax
        add     al, '0'
        stosb
        loop    .out
        ret

defaultctl  db 'TNC.CTL', 0
idxname     db 'NDL\NODELIST.IDX', 0
logname     db 'TNC.LOG', 0
msgtnc      db 'TNC: ', 0
msgread     db ' lines read from ', 0
msgcomma    db ', ', 0
msgwritten  db ' settings written to NDL\NODELIST.IDX', 13, 10, 0
msgnoctl    db 'TNC: the control file cannot be read', 13, 10, '$'
msgnowrite  db 'TNC: NDL\NODELIST.IDX or TNC.LOG cannot be written', 13, 10, '$'

lines       dw 0
settings    dw 0
ctllen      dw 0
outlen      dw 0
replen      dw 0

section .bss
BUFSIZE     equ 24000
ctlname     resb 80
report      resb 200
buffer      resb BUFSIZE
outbuf      resb BUFSIZE + 200
