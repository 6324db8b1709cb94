; WHERE.COM: writes the current drive and folder ("C:\T-MAIL") into WHERE.TXT in the
; current folder.
        cpu     8086
        org     100h
        mov     ah, 19h                 ; current drive, 0 = A:
        int     21h
        add     al, 'A'
        mov     [path], al
        mov     ah, 47h                 ; current folder of the current drive, without the leading '\'
        xor     dl, dl
        mov     si, path + 3
        int     21h
        mov     di, path
.end:   cmp     byte [di], 0
        je      .found
        inc     di
        jmp     .end
.found: mov     word [di], 0A0Dh
        add     di, 2
        mov     [len], di
        mov     ah, 3Ch
        xor     cx, cx
        mov     dx, fname
        int     21h
        jc      .fail
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [len]
        sub     cx, path
        mov     dx, path
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h
fname   db 'WHERE.TXT', 0
len     dw 0
path    db '?:\'
        times 70 db 0
