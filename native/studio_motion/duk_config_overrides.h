/*
 *  Studio-motion host switches, spliced into the packaged duk_config.h at its override
 *  marker when the build is configured. Every hook receives the heap's user data, which is
 *  the host's OvStudio handle, so the library keeps no global state.
 */

/* Running time: the executor polls the handle's deadline. */
#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) studio_deadline_passed((udata))

/* Native stack: measured against the stack top the host records on entry. The hook runs at
 * every call, compiler and JSON nesting level and regexp backtracking step, which also makes
 * it the place where native work that never reaches the executor sees the deadline. It is
 * expanded inside duk_native_stack_check(), where `thr` is the current thread. */
#define DUK_USE_NATIVE_STACK_CHECK() studio_native_stack_check((void *) (thr))

/* Standard behaviour where the engine deviates by default: JSON.stringify leaves U+2028 and
 * U+2029 as they are, and String.fromCharCode() truncates to 16 bits. */
#undef DUK_USE_NONSTD_JSON_ESC_U2028_U2029
#undef DUK_USE_NONSTD_STRING_FROMCHARCODE_32BIT

/* The engine's API stays private to the library; only the host's functions are exported. */
#undef DUK_EXTERNAL_DECL
#undef DUK_EXTERNAL
#define DUK_EXTERNAL_DECL __attribute__ ((visibility("hidden"))) extern
#define DUK_EXTERNAL __attribute__ ((visibility("hidden")))

#if defined(__cplusplus)
extern "C" {
#endif
int studio_deadline_passed(void *studio);
int studio_native_stack_check(void *thread);
#if defined(__cplusplus)
}
#endif
