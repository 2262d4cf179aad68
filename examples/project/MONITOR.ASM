; MONITOR.ASM - a tiny serial-line monitor
; Reads commands from the console port and echoes them back.
; Built with the ORNA assembler; pulls in its I/O routines and macros.

	.ins	macros.inc	; SAVE and RESTORE
	.INS io.inc

	ORG	0100h

Start:	MOV	SP,StackTop	; fresh stack
	CALL	PortInit
	MOV	SI,Hello
	CALL	PutStr

Loop:	CALL	ConIn		; wait for a key
	CMP	AL,0Dh		; Enter?
	JZ	NewLine
	CALL	ConOut		; echo it
	JMP	Loop

NewLine:	MOV	SI,Prompt
	call	putstr		; lower case works as well
	jmp	Loop

; PutStr: writes the zero-terminated text at SI through ConOut.
PutStr:	SAVE	AX
Next:	LODSB
	OR	AL,AL
	JZ	Done
	CALL	ConOut
	JMP	Next
Done:	RESTORE	AX
	RET

Hello:	DB	'ORNA monitor 1.0',0Dh,0Ah,0
Prompt:	DB	0Dh,0Ah,'> ',0
	DS	64		; stack space
StackTop:
	END	Start
