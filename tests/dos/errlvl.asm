; ERRLVL.COM n: ends with errorlevel n (0 to 255), after saying so.
        cpu     8086
        org     100h
        mov     si, 81h
        xor     bx, bx
.next:  lodsb
        cmp     al, ' '
        je      .next
        cmp     al, '0'
        jb      .done
        cmp     al, '9'
        ja      .done
        sub     al, '0'
        xchg    ax, bx                  ; bx = bx * 10 + digit
        mov     cl, 10
        mul     cl
        xor     bh, bh
        add     ax, bx
        xchg    ax, bx
        jmp     .next
.done:  mov     dx, msg
        mov     ah, 9
        int     21h
        mov     al, bl
        mov     ah, 4Ch
        int     21h
msg     db 'ERRLVL: ending with the errorlevel asked for', 13, 10, '$'
