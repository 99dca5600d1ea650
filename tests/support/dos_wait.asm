; A DOS .COM program that waits until the file Y:\FLAG.TXT begins with "1",
; reading it afresh each time: a file the host changes is read anew by
; DOSBox, while a new one may stay unseen until a RESCAN. Built with nasm
; (nasm -f bin); it waits for as long as DOSBox runs.
        org 100h
again:  mov ax, 3D00h
        mov dx, flag
        int 21h
        jc again
        mov bx, ax
        mov ah, 3Fh
        mov cx, 1
        mov dx, first
        int 21h
        mov ah, 3Eh
        int 21h
        cmp byte [first], '1'
        jne again
        mov ax, 4C00h
        int 21h
flag    db 'Y:\FLAG.TXT', 0
first   db 0
