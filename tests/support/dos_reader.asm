; A DOS .COM program that reads a module registry (3RDPARTY.DAT) as LORD
; does and runs Kestrovar's entry as LORD does: by EXEC, and through
; COMMAND.COM. Built with nasm (nasm -f bin).
;
; Reading: a line ends at CR, an LF right after it belongs to it (a lone
; LF is an ordinary character), a Ctrl-Z ends the file; lines that begin
; with ";" are comments, the others pair up as command line and name, and
; the entry is the command line before the name "Kestrovar". Its first word
; is the program, the rest its tail.
;
; Command tail: the registry's file name. What it finds goes to
; Y:\READER.TXT, a line each:
;   OPEN n      the DOS error of opening the registry (0: opened)
;   ENTRY text  Kestrovar's command line, when there is an entry
;   EXEC n      the DOS error of EXEC of its program with its tail
;   SHELL n     the same of Z:\COMMAND.COM /C and the whole command line
; Between the two runs Y:\RAN.TXT is renamed Y:\RAN1.TXT, so that a program
; that writes Y:\RAN.TXT leaves a file of each run (COMMAND.COM's own exit
; tells nothing of the program it was asked to run).
        org 100h
start:  mov sp, stack_top
        mov bx, 1000h           ; keep 64K, free the rest for the child
        mov ah, 4Ah
        int 21h
        mov word [length], 0
        mov ah, 3Ch             ; create the log
        xor cx, cx
        mov dx, log_name
        int 21h
        jc quit
        mov [log], ax
        ; the registry's name: the tail without its leading blanks
        mov si, 81h
        mov di, reg_name
.skip:  lodsb
        cmp al, ' '
        je .skip
.copy:  cmp al, 13
        je .named
        stosb
        lodsb
        jmp .copy
.named: mov byte [di], 0
        mov ax, 3D00h
        mov dx, reg_name
        int 21h
        jc .noopen
        mov bx, ax
        mov ah, 3Fh
        mov cx, buf_size
        mov dx, buffer
        int 21h
        jc .noopen
        mov [length], ax
        mov ah, 3Eh
        int 21h
        xor ax, ax
.noopen:
        mov si, t_open
        call say_number
        ; lines: end at CR, an LF right after it skipped, Ctrl-Z ends all
        mov si, buffer
        mov cx, [length]
        mov byte [odd], 0
.line:  mov di, line
.char:  jcxz .eof
        lodsb
        dec cx
        cmp al, 1Ah
        je .eof
        cmp al, 13
        je .eol
        cmp di, line + 255
        jae .char
        stosb
        jmp .char
.eol:   jcxz .ended
        cmp byte [si], 10
        jne .ended
        inc si
        dec cx
.ended: call took_line
        jmp .line
.eof:   cmp di, line            ; a last line without its end
        je .done
        call took_line
.done:  cmp byte [found], 0
        je .quit
        call run
.quit:  mov bx, [log]
        mov ah, 3Eh
        int 21h
quit:   mov ax, 4C00h
        int 21h

; One line read, from `line` to DI: comment lines pass, of the others odd
; lines are command lines and even lines names; the first name "Kestrovar"
; makes the line before it the entry.
took_line:
        push si
        push cx
        mov byte [di], 0
        cmp byte [found], 0
        jne .back
        cmp byte [line], ';'
        je .back
        xor byte [odd], 1
        jz .name
        mov si, line            ; keep the command line
        mov di, command
.keep:  lodsb
        stosb
        or al, al
        jnz .keep
        jmp .back
.name:  sub di, line
        cmp di, 9
        jne .back
        mov si, line
        mov di, kestrovar
        mov cx, 9
        repe cmpsb
        jne .back
        mov byte [found], 1
.back:  pop cx
        pop si
        ret

; Runs `command`: its first word as the program, the rest as its tail.
run:    mov si, t_entry
        call say
        mov si, command
        call say
        call say_end
        mov si, command
        mov di, program
.prog:  lodsb
        cmp al, ' '
        je .progd
        or al, al
        jz .progd
        stosb
        jmp .prog
.progd: mov byte [di], 0
        dec si
        mov di, tail + 1
        xor cx, cx
.tail:  lodsb
        or al, al
        jz .taild
        stosb
        inc cx
        jmp .tail
.taild: mov al, 13
        stosb
        mov [tail], cl
        mov dx, program
        call exec
        mov si, t_exec
        call say_number
        mov ah, 56h             ; keep what the first run wrote
        mov dx, ran_name
        mov di, ran1_name
        push ds
        pop es
        int 21h
        ; the same through the shell: " /C " and the whole line
        mov si, slash_c
        mov di, tail + 1
        mov cx, 4
        rep movsb
        mov si, command
        mov cx, 4
.sh:    lodsb
        or al, al
        jz .shd
        stosb
        inc cx
        jmp .sh
.shd:   mov al, 13
        stosb
        mov [tail], cl
        mov dx, shell
        call exec
        mov si, t_shell
        call say_number
        ret

; EXEC of the program named at DX with `tail`; AX the DOS error, 0 when it
; ran.
exec:   mov word [block], 0
        mov word [block + 2], tail
        mov [block + 4], cs
        mov word [block + 6], 5Ch
        mov [block + 8], cs
        mov word [block + 10], 6Ch
        mov [block + 12], cs
        mov bx, block
        push ds
        pop es
        mov [save_sp], sp
        mov ax, 4B00h
        int 21h
        cli
        mov bx, cs
        mov ss, bx
        mov sp, [cs:save_sp]
        sti
        mov ds, bx
        mov es, bx
        jc .err
        xor ax, ax
.err:   ret

; Writes the zero-ended text at SI to the log.
say:    push ax
        mov dx, si
        xor cx, cx
.len:   lodsb
        or al, al
        jz .w
        inc cx
        jmp .len
.w:     mov bx, [log]
        mov ah, 40h
        int 21h
        pop ax
        ret

say_end:
        mov si, crlf
        jmp say

; Writes the text at SI, then AX in decimal, then a line end.
say_number:
        push ax
        call say
        pop ax
        mov di, digits + 6
        mov byte [di], 0
        mov bx, 10
.d:     xor dx, dx
        div bx
        add dl, '0'
        dec di
        mov [di], dl
        or ax, ax
        jnz .d
        mov si, di
        call say
        jmp say_end

log_name   db 'Y:\READER.TXT', 0
ran_name   db 'Y:\RAN.TXT', 0
ran1_name  db 'Y:\RAN1.TXT', 0
shell      db 'Z:\COMMAND.COM', 0
slash_c    db ' /C '
kestrovar  db 'Kestrovar'
t_open     db 'OPEN ', 0
t_entry    db 'ENTRY ', 0
t_exec     db 'EXEC ', 0
t_shell    db 'SHELL ', 0
crlf       db 13, 10, 0
found      db 0
odd        db 0

section .bss
log        resw 1
length     resw 1
save_sp    resw 1
block      resw 7
digits     resb 8
reg_name   resb 128
program    resb 128
tail       resb 130
command    resb 260
line       resb 260
buf_size   equ 8192
buffer     resb buf_size
           resb 512
stack_top:
