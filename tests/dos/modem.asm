; MODEM.COM p command: talks to a modem on COM p (1 to 4): sends the command and a CR
; through the BIOS serial services (INT 14h) and records what comes back, read from the
; port's UART with DTR and RTS raised, into MODEM.TXT in the current folder. After a
; CONNECT it sends "HELLO FROM DOS" and a CR LF over the line (through
; the UART) and records what follows. It stops listening after about two seconds without a byte.
        cpu     8086
        org     100h
        mov     si, 81h
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        sub     al, '1'
        cbw
        mov     [port], ax
.skip2: lodsb
        cmp     al, ' '
        je      .skip2
        dec     si
        mov     [cmd], si

        mov     ah, 0                   ; 9600 baud, no parity, one stop bit, 8 bits
        mov     al, 11100011b
        mov     dx, [port]
        int     14h
        push    ds                      ; the UART's base port from the BIOS data area
        mov     ax, 40h
        mov     ds, ax
        mov     bx, [cs:port]
        shl     bx, 1
        mov     dx, [bx]
        pop     ds
        mov     [uart], dx
        add     dx, 4                   ; modem control: DTR, RTS, OUT2
        mov     al, 0Bh
        out     dx, al

        mov     si, [cmd]
.send:  lodsb
        cmp     al, 13
        je      .sent
        call    putc
        jmp     .send
.sent:  mov     al, 13
        call    putc

        call    listen
        ; a CONNECT in what came back: greet the other side and listen again
        mov     si, buffer
.find:  cmp     si, [rxend]
        jae     .write
        cmp     word [si], 'CO'
        jne     .nx
        cmp     word [si + 2], 'NN'
        jne     .nx
        mov     si, hello
.greet: lodsb
        or      al, al
        jz      .again
        call    uartputc
        jmp     .greet
.again: call    listen
        jmp     .write
.nx:    inc     si
        jmp     .find

.write: mov     ah, 3Ch
        xor     cx, cx
        mov     dx, fname
        int     21h
        jc      .fail
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [rxend]
        sub     cx, buffer
        mov     dx, buffer
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h
.fail:  mov     ax, 4C01h
        int     21h

; Sends al.
putc:   mov     ah, 1
        mov     dx, [port]
        int     14h
        ret

; Sends al straight through the UART (on a connected line the BIOS waits for a CTS that
; DOSBox's modem does not give it).
uartputc:
        mov     ah, al
        mov     dx, [uart]
        add     dx, 5
.wait:  in      al, dx
        test    al, 20h                 ; transmitter holding register empty
        jz      .wait
        sub     dx, 5
        mov     al, ah
        out     dx, al
        ret

; Appends what arrives to the buffer until about two seconds pass without a byte.
listen: mov     ax, 40h
        mov     es, ax
        mov     bx, [es:6Ch]            ; BIOS timer ticks, 18.2 a second
        mov     [last], bx
.poll:  mov     dx, [uart]
        add     dx, 5                   ; line status: bit 0 = data ready
        in      al, dx
        test    al, 1
        jz      .idle
        sub     dx, 5
        in      al, dx
        mov     di, [rxend]
        cmp     di, buffer + 4000
        jae     .kept
        mov     [di], al
        inc     word [rxend]
.kept:  mov     bx, [es:6Ch]
        mov     [last], bx
        jmp     .poll
.idle:  mov     bx, [es:6Ch]
        sub     bx, [last]
        cmp     bx, 36
        jb      .poll
        push    ds
        pop     es
        ret

fname   db 'MODEM.TXT', 0
hello   db 'HELLO FROM DOS', 13, 10, 0
port    dw 0
uart    dw 0
cmd     dw 0
last    dw 0
rxend   dw buffer
buffer:
