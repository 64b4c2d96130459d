// Libraries opened the first time one of their functions is called: what the
// generated trampolines of each set of libraries and the loader share, and
// what the tests reach. Callers include the libraries' own headers and call
// their functions as usual.
#pragma once

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SD_FIRST_USE_HIDDEN __attribute__((visibility("hidden")))

struct SdFirstUseFunction {
    const char* name;
    unsigned char library; // index into the set's library names
};

// One set of libraries, opened together in the order of their names (each
// after the ones it needs), with one trampoline for each function they export.
struct SdFirstUseSet {
    const char* what; // "FFmpeg's libraries", for the messages
    const char* const* libraryNames;
    unsigned libraryCount;
    const struct SdFirstUseFunction* functions;
    unsigned functionCount;
    void** slots;   // where each trampoline jumps; null until its first call
    void** handles; // one per library
    pthread_mutex_t lock;
    int opened; // the attempt to open them was made
    const char* error;
    char errorText[512];
};

// Opens the set's libraries now (once). Returns 1 when they are open;
// otherwise 0, with the loader's reason in *error when error is not null.
SD_FIRST_USE_HIDDEN int sd_first_use_open(struct SdFirstUseSet* set, const char** error);

// The first call of function `index`: opens the libraries if they are not
// open yet, fills the function's slot and returns its address. Ends the
// process with a message when the libraries or the function cannot be found:
// the call cannot go on, and the caller has no way to hear of a failure.
SD_FIRST_USE_HIDDEN void* sd_first_use_resolve(struct SdFirstUseSet* set, unsigned index);

// For the tests: empties every slot, so the next call of each function takes
// the first-call path again. The libraries stay open.
SD_FIRST_USE_HIDDEN void sd_first_use_forget_functions(struct SdFirstUseSet* set);

// The sets this build makes (each is defined only where its libraries'
// trampolines are linked in).
extern SD_FIRST_USE_HIDDEN struct SdFirstUseSet sd_ffmpeg_set;
extern SD_FIRST_USE_HIDDEN struct SdFirstUseSet sd_sndfile_set;
extern SD_FIRST_USE_HIDDEN struct SdFirstUseSet sd_soxr_set;
extern SD_FIRST_USE_HIDDEN struct SdFirstUseSet sd_turbojpeg_set;
extern SD_FIRST_USE_HIDDEN struct SdFirstUseSet sd_rtmidi_set;

// The assembly of one set, for its generated file.
//
// Each trampoline jumps through its slot; an empty slot means its first
// call, which goes to the set's first-call entry with the function's index in
// r11 (a scratch register no argument travels in). Hidden: the definitions
// serve only the program or library they are linked into, so the libraries,
// once open, never bind to them.
#define SD_FIRST_USE_TRAMPOLINE(set, name, index)                                  \
    "    .globl " #name "\n"                                                       \
    "    .hidden " #name "\n"                                                      \
    "    .type " #name ", @function\n"                                             \
    "    .p2align 4\n"                                                             \
    #name ":\n"                                                                    \
    "    endbr64\n"                                                                \
    "    movq " #set "_slots+8*" #index "(%rip), %r11\n"                           \
    "    testq %r11, %r11\n"                                                       \
    "    jz 1f\n"                                                                  \
    "    jmp *%r11\n"                                                              \
    "1:  movl $" #index ", %r11d\n"                                                \
    "    jmp " #set "_first_call\n"                                                \
    "    .size " #name ", .-" #name "\n"

// The first call of a function of the set: every register a call may pass
// arguments in (and rax, the vector-register count of a variadic call) is
// kept across <set>_resolve, then the call goes on to the function with the
// stack as the caller left it: stack arguments and the return address are
// untouched. On entry the stack is 8 bytes past a 16-byte boundary; 8 pushes
// and 136 bytes bring it back to one for the call.
#define SD_FIRST_USE_FIRST_CALL(set)                                               \
    "    .globl " #set "_first_call\n"                                             \
    "    .hidden " #set "_first_call\n"                                            \
    "    .type " #set "_first_call, @function\n"                                   \
    "    .p2align 4\n"                                                             \
    #set "_first_call:\n"                                                          \
    "    .cfi_startproc\n"                                                         \
    "    endbr64\n"                                                                \
    "    pushq %rdi\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %rsi\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %rdx\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %rcx\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %r8\n"                                                              \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %r9\n"                                                              \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %rax\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    pushq %r10\n"                                                             \
    "    .cfi_adjust_cfa_offset 8\n"                                               \
    "    subq $136, %rsp\n"                                                        \
    "    .cfi_adjust_cfa_offset 136\n"                                             \
    "    movdqu %xmm0, 0(%rsp)\n"                                                  \
    "    movdqu %xmm1, 16(%rsp)\n"                                                 \
    "    movdqu %xmm2, 32(%rsp)\n"                                                 \
    "    movdqu %xmm3, 48(%rsp)\n"                                                 \
    "    movdqu %xmm4, 64(%rsp)\n"                                                 \
    "    movdqu %xmm5, 80(%rsp)\n"                                                 \
    "    movdqu %xmm6, 96(%rsp)\n"                                                 \
    "    movdqu %xmm7, 112(%rsp)\n"                                                \
    "    movl %r11d, %edi\n"                                                       \
    "    call " #set "_resolve\n"                                                  \
    "    movq %rax, %r11\n"                                                        \
    "    movdqu 0(%rsp), %xmm0\n"                                                  \
    "    movdqu 16(%rsp), %xmm1\n"                                                 \
    "    movdqu 32(%rsp), %xmm2\n"                                                 \
    "    movdqu 48(%rsp), %xmm3\n"                                                 \
    "    movdqu 64(%rsp), %xmm4\n"                                                 \
    "    movdqu 80(%rsp), %xmm5\n"                                                 \
    "    movdqu 96(%rsp), %xmm6\n"                                                 \
    "    movdqu 112(%rsp), %xmm7\n"                                                \
    "    addq $136, %rsp\n"                                                        \
    "    .cfi_adjust_cfa_offset -136\n"                                            \
    "    popq %r10\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %rax\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %r9\n"                                                               \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %r8\n"                                                               \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %rcx\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %rdx\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %rsi\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    popq %rdi\n"                                                              \
    "    .cfi_adjust_cfa_offset -8\n"                                              \
    "    jmp *%r11\n"                                                              \
    "    .cfi_endproc\n"                                                           \
    "    .size " #set "_first_call, .-" #set "_first_call\n"

#ifdef __cplusplus
}
#endif
