; SCREEN.COM: writes the text on the screen into a file, one line per screen row, blanks at
; the end of each row and empty rows at the bottom left out, CR LF line ends.
;
;   SCREEN path
;
; The DOS runner starts it after a batch file has ended, to learn what the batch printed.
; Exit codes: 0 written, 1 the screen is not in a text mode, 2 the file cannot be written.
;
; Assemble: nasm -f bin -o SCREEN.COM screen.asm
        cpu     8086
        org     100h

start:
        ; The file's name: the command tail without its leading blanks.
        mov     si, 81h
        mov     cl, [80h]
        xor     ch, ch
        mov     di, fname
.skip:  jcxz    .named
        cmp     byte [si], ' '
        ja      .copy
        inc     si
        dec     cx
        jmp     .skip
.copy:  lodsb
        cmp     al, ' '
        jbe     .named
        stosb
        loop    .copy
.named: mov     byte [di], 0

        mov     ah, 0Fh                 ; video mode (al), columns (ah)
        int     10h
        mov     [cols], ah
        mov     dx, 0B800h
        cmp     al, 7
        je      .mono
        cmp     al, 3
        ja      notext
        jmp     .seg
.mono:  mov     dx, 0B000h
.seg:   push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     bl, [84h]               ; rows - 1 (EGA and later), 0 on older adapters
        mov     si, [4Eh]               ; the shown page's offset
        pop     ds
        or      bl, bl
        jnz     .rows
        mov     bl, 24
.rows:  inc     bl
        mov     [rows], bl
        mov     [pageoff], si
        mov     [vseg], dx

        ; Build the text in the buffer.
        mov     di, buffer
        mov     [lastend], di
        xor     bx, bx                  ; row
.row:   cmp     bl, [rows]
        jae     .write
        mov     [rowbegin], di
        mov     al, [cols]
        mul     bl                      ; ax = row * cols
        shl     ax, 1
        add     ax, [pageoff]
        mov     si, ax
        mov     cl, [cols]
        xor     ch, ch
        mov     dx, di                  ; where the row's last non-blank ends
        push    ds
        mov     ds, [vseg]
.col:   lodsw                           ; al: character, ah: attribute
        cmp     al, 0
        jne     .char
        mov     al, ' '
.char:  mov     [es:di], al
        inc     di
        cmp     al, ' '
        je      .blank
        mov     dx, di
.blank: loop    .col
        pop     ds
        mov     di, dx                  ; drop the row's trailing blanks
        cmp     di, [rowbegin]
        mov     ax, 0A0Dh
        stosw
        je      .empty                  ; flags of the compare: stosw keeps them
        mov     [lastend], di           ; rows with text end the kept text; empty rows
.empty: inc     bl                      ; below the last of them are left out
        jmp     .row

.write: mov     ah, 3Ch
        xor     cx, cx
        mov     dx, fname
        int     21h
        jc      nowrite
        mov     bx, ax
        mov     ah, 40h
        mov     cx, [lastend]
        sub     cx, buffer
        mov     dx, buffer
        int     21h
        jc      nowrite
        mov     ah, 3Eh
        int     21h
        mov     ax, 4C00h
        int     21h

notext: mov     ax, 4C01h
        int     21h
nowrite:
        mov     ax, 4C02h
        int     21h

cols        db 80
rows        db 25
vseg        dw 0B800h
pageoff     dw 0
lastend     dw 0
rowbegin    dw 0

section .bss
fname       resb 128
buffer      resb 132 * 60 + 16
