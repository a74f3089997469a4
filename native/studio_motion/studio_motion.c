/* Studio-motion script host on the Duktape engine. Each handle owns one engine heap; the
 * heap's user data is the handle, which is how the allocator, the deadline poll and the
 * native stack check find their limits without any global state. */
#include "studio_motion.h"

#include "duktape.h"
#include "studio_frame.h"
#include "studio_text.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define STUDIO_ERROR_CAPACITY 512

static const uint32_t kMaxSourceBytes = 1048576;
static const size_t kMemoryLimit = 33554432;
static const uintptr_t kStackLimit = 1048576;
static const double kEvaluationSeconds = 2.0;
static const double kCallSeconds = 0.05;
static const uint32_t kMaxInputBytes = 65536;
static const size_t kMaxAnswerBytes = 131072;
/* The native stack hook runs at every call; the clock is read at one in this many. */
static const unsigned kDeadlineCheckInterval = 64;

static const char kScriptName[] = "bundled-studio-motion.js";
static const char kEntryName[] = "__studioInvoke";
static const char kNoHandleText[] = "Cannot allocate Studio motion runtime";
static const char kEntryMissingText[] = "Studio motion entrypoint missing";
static const char kOutputLimitText[] = "Studio motion output exceeds limit";
static const char kRuntimeFailedText[] = "Studio motion runtime failed";
static const char kTimeoutText[] = "execution timeout";

struct OvStudio {
    /* The heap and its initial thread, in which the script was evaluated. After a successful
     * evaluation, value-stack slot 0 holds the entry: whatever the global "__studioInvoke"
     * was, function or not. Releasing the heap releases it. */
    duk_context *runtime;
    /* Seconds of the calling thread's CPU time after which running script is interrupted. */
    double deadline;
    char error[STUDIO_ERROR_CAPACITY];
    char *result;
    StudioFrameStore frame;
    int32_t ready;

    /* Bytes the engine holds through the allocator below. */
    size_t allocated;
    /* Highest stack address of the current entry into the engine. */
    uintptr_t stack_top;
    /* Latched once the deadline has passed, until the next deadline is set, so that every
     * catch point sees the interrupt until it has bubbled out. */
    int expired;
    /* Set while the host turns the value a run left behind into text: native work may finish
     * after the deadline, script code it runs (a toString()) stays interruptible. */
    int taking_text;
    unsigned stack_checks;
};

typedef struct StudioText {
    const char *bytes;
    size_t length;
} StudioText;

/* CPU time, not wall time: on a busy machine a frame that waits for a core is not a runaway
 * script, and must not be cut off for it. A script that loops still burns its own time. */
static double thread_cpu_seconds(void)
{
    struct timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec / 1000000000.0;
}

static void set_deadline(OvStudio *studio, double seconds)
{
    studio->deadline = thread_cpu_seconds() + seconds;
    studio->expired = 0;
    studio->stack_checks = 0;
}

/* Called on entry to the engine from a possibly different thread and stack. */
static void update_stack_top(OvStudio *studio)
{
    studio->stack_top = (uintptr_t) __builtin_frame_address(0);
}

int studio_deadline_passed(void *opaque)
{
    OvStudio *studio = opaque;
    if (!studio->expired && thread_cpu_seconds() > studio->deadline)
        studio->expired = 1;
    return studio->expired;
}

int studio_native_stack_check(void *thread)
{
    duk_context *context = thread;
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    OvStudio *studio = functions.udata;

    if (!studio->taking_text
        && (studio->expired || ++studio->stack_checks % kDeadlineCheckInterval == 0)
        && studio_deadline_passed(studio)) {
        (void) duk_error(context, DUK_ERR_RANGE_ERROR, "%s", kTimeoutText);
    }

    const uintptr_t here = (uintptr_t) __builtin_frame_address(0);
    return here < studio->stack_top && studio->stack_top - here > kStackLimit;
}

/* The allocator keeps each block's size in front of it so that the budget stays exact. */
typedef union BlockHeader {
    size_t size;
    max_align_t alignment;
} BlockHeader;

static void *studio_alloc(void *opaque, duk_size_t size)
{
    OvStudio *studio = opaque;
    if (size == 0 || size > kMemoryLimit - studio->allocated)
        return NULL;
    BlockHeader *block = malloc(sizeof *block + size);
    if (!block)
        return NULL;
    block->size = size;
    studio->allocated += size;
    return block + 1;
}

static void studio_free(void *opaque, void *pointer)
{
    if (!pointer)
        return;
    OvStudio *studio = opaque;
    BlockHeader *block = (BlockHeader *) pointer - 1;
    studio->allocated -= block->size;
    free(block);
}

static void *studio_realloc(void *opaque, void *pointer, duk_size_t size)
{
    if (!pointer)
        return studio_alloc(opaque, size);
    if (size == 0) {
        studio_free(opaque, pointer);
        return NULL;
    }
    OvStudio *studio = opaque;
    BlockHeader *block = (BlockHeader *) pointer - 1;
    const size_t old_size = block->size;
    if (size > old_size && size - old_size > kMemoryLimit - studio->allocated)
        return NULL;
    BlockHeader *moved = realloc(block, sizeof *moved + size);
    if (!moved)
        return NULL;
    moved->size = size;
    studio->allocated = studio->allocated - old_size + size;
    return moved + 1;
}

/* Only reached for an error thrown outside every protected call, which the host never makes. */
static void studio_fatal(void *opaque, const char *message)
{
    (void) opaque;
    fprintf(stderr, "Studio motion engine failure: %s\n", message ? message : "");
    abort();
}

/* Pushes UTF-8 text as an engine string, splitting characters outside the BMP into
 * surrogate pairs. The copy lives in the engine heap, within its budget. */
static void push_engine_text(duk_context *context, const StudioText *text)
{
    const size_t length = studio_text_to_engine(text->bytes, text->length, NULL);
    if (length == text->length) {
        duk_push_lstring(context, text->bytes, text->length);
        return;
    }
    char *buffer = duk_push_fixed_buffer(context, length);
    studio_text_to_engine(text->bytes, text->length, buffer);
    duk_buffer_to_string(context, -1);
}

/* [] -> [entry] */
static duk_ret_t evaluate_script(duk_context *context, void *opaque)
{
    push_engine_text(context, opaque);
    duk_push_string(context, kScriptName);
    duk_compile(context, 0);
    /* Global code runs with the global object as `this`, also in strict mode. */
    duk_push_global_object(context);
    duk_call_method(context, 0);
    duk_pop(context);
    duk_get_global_string(context, kEntryName);
    return 1;
}

/* [entry] -> [JSON text of the answer, or undefined] */
static duk_ret_t invoke_entry(duk_context *context, void *opaque)
{
    push_engine_text(context, opaque);
    duk_json_decode(context, -1);
    duk_call(context, 1);
    duk_json_encode(context, -1);
    return 1;
}

typedef struct FrameCall {
    StudioText input;
    StudioFrameStore *store;
    OvStudioFrame *frame;
    int read;
} FrameCall;

/* [entry] -> [the answer, read into the frame], or [JSON text of the answer, or undefined] */
static duk_ret_t invoke_frame_entry(duk_context *context, void *opaque)
{
    FrameCall *call = opaque;
    push_engine_text(context, &call->input);
    duk_json_decode(context, -1);
    duk_call(context, 1);
    const duk_idx_t answer = duk_get_top_index(context);
    call->read = studio_read_frame(context, answer, kMaxAnswerBytes, call->store, call->frame);
    duk_set_top(context, answer + 1);
    if (!call->read)
        duk_json_encode(context, -1);
    return 1;
}

/* [value] -> [its string form] */
static duk_ret_t coerce_to_string(duk_context *context, void *opaque)
{
    (void) opaque;
    duk_to_string(context, -1);
    return 1;
}

/* Removes the value on top of the stack and returns its string form as UTF-8 in a new
 * allocation; null when it has none, it is longer than `limit` bytes or memory ran out. */
static char *take_utf8(OvStudio *studio, StudioLoneSurrogate lone, size_t limit)
{
    duk_context *context = studio->runtime;
    char *text = NULL;
    studio->taking_text = 1;
    const duk_int_t status = duk_safe_call(context, coerce_to_string, NULL, 1, 1);
    studio->taking_text = 0;
    if (status == DUK_EXEC_SUCCESS) {
        duk_size_t engine_length = 0;
        const char *engine_text = duk_get_lstring(context, -1, &engine_length);
        const size_t length = studio_text_from_engine(engine_text, engine_length, lone, NULL);
        text = length <= limit ? malloc(length + 1) : NULL;
        if (text) {
            studio_text_from_engine(engine_text, engine_length, lone, text);
            text[length] = '\0';
        }
    }
    duk_pop(context);
    return text;
}

/* Replaces the exception on top of the stack by its text in `error`. */
static void store_exception(OvStudio *studio)
{
    char *text = take_utf8(studio, STUDIO_LONE_SURROGATE_REPLACE, SIZE_MAX - 1);
    snprintf(studio->error, sizeof studio->error, "%s", text ? text : kRuntimeFailedText);
    free(text);
}

OV_STUDIO_EXPORT OvStudio *ov_studio_create(const char *source, uint32_t length)
{
    if (!source || length == 0 || length > kMaxSourceBytes)
        return NULL;
    OvStudio *studio = calloc(1, sizeof *studio);
    if (!studio)
        return NULL;
    update_stack_top(studio);
    /* The engine makes its heap and context in one step, so the evaluation time counts from
     * just before both. */
    set_deadline(studio, kEvaluationSeconds);
    studio->runtime = duk_create_heap(studio_alloc, studio_realloc, studio_free, studio,
                                      studio_fatal);
    if (!studio->runtime) {
        free(studio);
        return NULL;
    }

    const StudioText text = {source, length};
    if (duk_safe_call(studio->runtime, evaluate_script, (void *) &text, 0, 1)
        != DUK_EXEC_SUCCESS) {
        store_exception(studio);
        return studio;
    }
    studio->ready = duk_is_function(studio->runtime, 0) ? 1 : 0;
    if (!studio->ready)
        snprintf(studio->error, sizeof studio->error, "%s", kEntryMissingText);
    return studio;
}

OV_STUDIO_EXPORT int32_t ov_studio_ready(const OvStudio *studio)
{
    return studio && studio->ready ? 1 : 0;
}

OV_STUDIO_EXPORT const char *ov_studio_error(const OvStudio *studio)
{
    return studio ? studio->error : kNoHandleText;
}

/* Readies the handle for a call: the last answer and failure go, the deadline is set. The
 * caller records its own stack top first. */
static void begin_call(OvStudio *studio)
{
    free(studio->result);
    studio->result = NULL;
    studio->error[0] = '\0';
    set_deadline(studio, kCallSeconds);
}

/* Takes the answer's JSON text off the stack into the handle; null when too long. */
static const char *take_answer_text(OvStudio *studio)
{
    /* An answer with no JSON form (undefined, a function) is handed over as its string form,
     * "undefined". */
    studio->result = take_utf8(studio, STUDIO_LONE_SURROGATE_ESCAPE, kMaxAnswerBytes);
    if (studio->result)
        return studio->result;
    snprintf(studio->error, sizeof studio->error, "%s", kOutputLimitText);
    return NULL;
}

OV_STUDIO_EXPORT const char *ov_studio_call(OvStudio *studio, const char *json, uint32_t length)
{
    if (!studio || length > kMaxInputBytes || !json || !studio->ready)
        return NULL;
    update_stack_top(studio);
    begin_call(studio);

    duk_context *context = studio->runtime;
    duk_dup(context, 0);
    const StudioText input = {json, length};
    if (duk_safe_call(context, invoke_entry, (void *) &input, 1, 1) != DUK_EXEC_SUCCESS) {
        store_exception(studio);
        return NULL;
    }
    return take_answer_text(studio);
}

OV_STUDIO_EXPORT int32_t ov_studio_call_frame(OvStudio *studio, const char *json, uint32_t length,
                                              OvStudioFrame *frame, const char **text)
{
    if (!studio || length > kMaxInputBytes || !json || !studio->ready || !frame || !text)
        return -1;
    update_stack_top(studio);
    begin_call(studio);
    *text = NULL;

    duk_context *context = studio->runtime;
    duk_dup(context, 0);
    FrameCall call = {{json, length}, &studio->frame, frame, 0};
    if (duk_safe_call(context, invoke_frame_entry, &call, 1, 1) != DUK_EXEC_SUCCESS) {
        store_exception(studio);
        return -1;
    }
    if (call.read) {
        duk_pop(context);
        return 1;
    }
    *text = take_answer_text(studio);
    return *text ? 0 : -1;
}

OV_STUDIO_EXPORT void ov_studio_destroy(OvStudio *studio)
{
    if (!studio)
        return;
    if (studio->runtime) {
        update_stack_top(studio);
        /* Finalizers still pending in the heap get no time to run. */
        studio->deadline = 0.0;
        studio->expired = 1;
        duk_destroy_heap(studio->runtime);
    }
    free(studio->result);
    studio_frame_store_release(&studio->frame);
    free(studio);
}
