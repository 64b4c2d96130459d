// Opens FFmpeg's libraries at the first call of any of their functions, and
// points that function's trampoline at it.
#include "loader.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static void* g_handles[8];
static const char* g_error;
static char g_errorText[512];

static void openLibraries(void)
{
    for (unsigned i = 0; i < sd_ffmpeg_library_count && i < sizeof g_handles / sizeof g_handles[0]; ++i) {
        // Local: the program keeps its own names, and the libraries bind to
        // each other, never to the trampolines.
        g_handles[i] = dlopen(sd_ffmpeg_library_names[i], RTLD_NOW | RTLD_LOCAL);
        if (!g_handles[i]) {
            const char* reason = dlerror();
            snprintf(g_errorText, sizeof g_errorText, "could not open %s: %s", sd_ffmpeg_library_names[i],
                     reason ? reason : "no reason given");
            g_error = g_errorText;
            return;
        }
    }
}

int sd_ffmpeg_open(const char** error)
{
    pthread_once(&g_once, openLibraries);
    if (error)
        *error = g_error;
    return g_error == NULL;
}

void* sd_ffmpeg_resolve(unsigned index)
{
    const char* error = NULL;
    const struct SdFfmpegFunction* f = &sd_ffmpeg_functions[index];
    if (!sd_ffmpeg_open(&error)) {
        fprintf(stderr, "FFmpeg's libraries are needed for %s, but %s\n", f->name, error);
        abort();
    }
    void* address = dlsym(g_handles[f->library], f->name);
    if (!address) {
        fprintf(stderr, "%s has no function %s\n", sd_ffmpeg_library_names[f->library], f->name);
        abort();
    }
    // Two threads may fill one slot at once: both write the same address.
    __atomic_store_n(&sd_ffmpeg_slots[index], address, __ATOMIC_RELEASE);
    return address;
}

void sd_ffmpeg_forget_functions(void)
{
    for (unsigned i = 0; i < sd_ffmpeg_function_count; ++i)
        __atomic_store_n(&sd_ffmpeg_slots[i], NULL, __ATOMIC_RELEASE);
}

// The first call of a function. Every register a call may pass arguments in
// (and rax, the vector-register count of a variadic call) is kept across
// sd_ffmpeg_resolve, then the call goes on to the function with the stack as
// the caller left it: stack arguments and the return address are untouched.
// On entry the stack is 8 bytes past a 16-byte boundary; 8 pushes and 136
// bytes bring it back to one for the call.
__asm__("    .text\n"
        "    .globl sd_ffmpeg_first_call\n"
        "    .hidden sd_ffmpeg_first_call\n"
        "    .type sd_ffmpeg_first_call, @function\n"
        "    .p2align 4\n"
        "sd_ffmpeg_first_call:\n"
        "    .cfi_startproc\n"
        "    endbr64\n"
        "    pushq %rdi\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %rsi\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %rdx\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %rcx\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %r8\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %r9\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %rax\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    pushq %r10\n"
        "    .cfi_adjust_cfa_offset 8\n"
        "    subq $136, %rsp\n"
        "    .cfi_adjust_cfa_offset 136\n"
        "    movdqu %xmm0, 0(%rsp)\n"
        "    movdqu %xmm1, 16(%rsp)\n"
        "    movdqu %xmm2, 32(%rsp)\n"
        "    movdqu %xmm3, 48(%rsp)\n"
        "    movdqu %xmm4, 64(%rsp)\n"
        "    movdqu %xmm5, 80(%rsp)\n"
        "    movdqu %xmm6, 96(%rsp)\n"
        "    movdqu %xmm7, 112(%rsp)\n"
        "    movl %r11d, %edi\n"
        "    call sd_ffmpeg_resolve\n"
        "    movq %rax, %r11\n"
        "    movdqu 0(%rsp), %xmm0\n"
        "    movdqu 16(%rsp), %xmm1\n"
        "    movdqu 32(%rsp), %xmm2\n"
        "    movdqu 48(%rsp), %xmm3\n"
        "    movdqu 64(%rsp), %xmm4\n"
        "    movdqu 80(%rsp), %xmm5\n"
        "    movdqu 96(%rsp), %xmm6\n"
        "    movdqu 112(%rsp), %xmm7\n"
        "    addq $136, %rsp\n"
        "    .cfi_adjust_cfa_offset -136\n"
        "    popq %r10\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %rax\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %r9\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %r8\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %rcx\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %rdx\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %rsi\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    popq %rdi\n"
        "    .cfi_adjust_cfa_offset -8\n"
        "    jmp *%r11\n"
        "    .cfi_endproc\n"
        "    .size sd_ffmpeg_first_call, .-sd_ffmpeg_first_call\n");
