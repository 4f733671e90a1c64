# NTSTATUS KitCallGuarded(void (*function)(void*), void* context)
# Calls function(context) inside a structured exception scope whose filter is
# EXCEPTION_EXECUTE_HANDLER: a status raised below unwinds to the handler label, where the
# kernel's __C_specific_handler leaves the exception code in eax.
    .text
    .globl KitCallGuarded
    .def KitCallGuarded; .scl 2; .type 32; .endef
    .seh_proc KitCallGuarded
KitCallGuarded:
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, %rax
    movq %rdx, %rcx
.Lguard_begin:
    callq *%rax
    nop
.Lguard_end:
    xorl %eax, %eax
.Lguard_handler:
    addq $40, %rsp
    ret
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long 1
    .rva .Lguard_begin, .Lguard_end
    .long 1
    .rva .Lguard_handler
    .text
    .seh_endproc
