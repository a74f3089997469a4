#include "studio_frame.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Most bytes JSON writes for a number, and for true, false or null. */
static const size_t kNumberCost = 32;
static const size_t kKeywordCost = 5;

typedef struct Reading {
    duk_context *context;
    StudioFrameStore *store;
    size_t limit;
    /* What the JSON text of the part read so far takes at most. */
    size_t cost;
    size_t text_used;
    size_t row_count;
    duk_idx_t object_prototype;
    duk_idx_t array_prototype;
} Reading;

static int add_cost(Reading *reading, size_t bytes)
{
    if (bytes > reading->limit - reading->cost)
        return 0;
    reading->cost += bytes;
    return 1;
}

/* Text JSON writes as it is, and that reads back as the same bytes. */
static int plain_text(const char *text, size_t length)
{
    for (size_t at = 0; at < length; ++at) {
        const unsigned char c = (unsigned char) text[at];
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return 0;
    }
    return 1;
}

static int is_key(const char *key, size_t length, const char *name)
{
    return length == strlen(name) && memcmp(key, name, length) == 0;
}

/* Counts a primitive; 0 for anything JSON would not write as a number, a keyword or a plain
 * text (symbols, functions, buffers and objects included: the caller deals with objects). */
static int count_primitive(Reading *reading, duk_idx_t at)
{
    duk_context *context = reading->context;
    if (duk_is_symbol(context, at))
        return 0;
    if (duk_is_undefined(context, at) || duk_is_null(context, at) || duk_is_boolean(context, at))
        return add_cost(reading, kKeywordCost);
    if (duk_is_number(context, at))
        return add_cost(reading, kNumberCost);
    if (duk_is_string(context, at)) {
        duk_size_t length = 0;
        const char *text = duk_get_lstring(context, at, &length);
        return plain_text(text, length) && add_cost(reading, length + 2);
    }
    return 0;
}

/* An object JSON writes as its own enumerable members, with nothing of its own making: the
 * prototype is the plain one and no toJSON is reached. */
static int plain_object(Reading *reading, duk_idx_t at, duk_idx_t prototype)
{
    duk_context *context = reading->context;
    if (!duk_is_object(context, at) || duk_is_function(context, at))
        return 0;
    duk_get_prototype(context, at);
    const int plain = duk_strict_equals(context, -1, prototype);
    duk_pop(context);
    if (!plain)
        return 0;
    duk_get_prop_string(context, at, "toJSON");
    const int without = duk_is_undefined(context, -1);
    duk_pop(context);
    return without;
}

/* A member read as text: null when it is missing or null. */
static int read_text(Reading *reading, duk_idx_t at, const char **text)
{
    duk_context *context = reading->context;
    *text = NULL;
    if (duk_is_undefined(context, at))
        return 1;
    if (duk_is_null(context, at))
        return add_cost(reading, kKeywordCost);
    if (duk_is_symbol(context, at) || !duk_is_string(context, at))
        return 0;
    duk_size_t length = 0;
    const char *engine_text = duk_get_lstring(context, at, &length);
    if (!plain_text(engine_text, length) || !add_cost(reading, length + 2))
        return 0;
    /* The store holds the limit's worth of bytes, and every text kept costs more than it
     * takes there. */
    char *kept = reading->store->text + reading->text_used;
    memcpy(kept, engine_text, length);
    kept[length] = '\0';
    reading->text_used += length + 1;
    *text = kept;
    return 1;
}

/* A member read as a number: only a finite one counts, as JSON writes the others as null. */
static int read_number(Reading *reading, duk_idx_t at, double *number, int32_t *has)
{
    duk_context *context = reading->context;
    if (!count_primitive(reading, at))
        return 0;
    *has = 0;
    if (duk_is_number(context, at)) {
        const double value = duk_get_number(context, at);
        if (isfinite(value)) {
            /* JSON writes -0 as 0. */
            *number = value + 0.0;
            *has = 1;
        }
    }
    return 1;
}

static OvStudioRow *next_row(Reading *reading)
{
    StudioFrameStore *store = reading->store;
    if (reading->row_count == store->row_capacity) {
        const size_t capacity = store->row_capacity ? 2 * store->row_capacity : 32;
        OvStudioRow *rows = realloc(store->rows, capacity * sizeof *rows);
        if (!rows)
            return NULL;
        store->rows = rows;
        store->row_capacity = capacity;
    }
    OvStudioRow *row = &store->rows[reading->row_count++];
    memset(row, 0, sizeof *row);
    return row;
}

static int read_row_member(Reading *reading, const char *key, size_t length, duk_idx_t value, OvStudioRow *row)
{
    if (!add_cost(reading, length + 4))
        return 0;
    if (is_key(key, length, "id"))
        return read_text(reading, value, &row->id);
    if (is_key(key, length, "value"))
        return read_number(reading, value, &row->value, &row->has_value);
    if (is_key(key, length, "weight"))
        return read_number(reading, value, &row->weight, &row->has_weight);
    return 0;
}

static int read_row(Reading *reading, duk_idx_t at)
{
    duk_context *context = reading->context;
    OvStudioRow *row = next_row(reading);
    if (!row || !add_cost(reading, 2))
        return 0;
    duk_enum(context, at, DUK_ENUM_OWN_PROPERTIES_ONLY);
    const duk_idx_t members = duk_get_top_index(context);
    while (duk_next(context, members, 1)) {
        duk_size_t length = 0;
        const char *key = duk_get_lstring(context, -2, &length);
        if (!read_row_member(reading, key, length, duk_get_top_index(context), row))
            return 0;
        duk_pop_2(context);
    }
    duk_pop(context);
    return 1;
}

static int read_rows(Reading *reading, duk_idx_t at)
{
    duk_context *context = reading->context;
    if (!duk_is_object(context, at))
        return count_primitive(reading, at);
    if (!duk_is_array(context, at) || !plain_object(reading, at, reading->array_prototype))
        return 0;
    const duk_size_t length = duk_get_length(context, at);
    /* Every element takes two bytes at least, with its comma. */
    if (length > (reading->limit - reading->cost) / 2 || !add_cost(reading, 2))
        return 0;
    for (duk_size_t index = 0; index < length; ++index) {
        duk_get_prop_index(context, at, (duk_uarridx_t) index);
        const duk_idx_t element = duk_get_top_index(context);
        int read;
        if (duk_is_object(context, element))
            read = plain_object(reading, element, reading->object_prototype) && read_row(reading, element);
        else
            read = count_primitive(reading, element);
        if (!read || !add_cost(reading, 1))
            return 0;
        duk_pop(context);
    }
    return 1;
}

static int read_answer_member(Reading *reading, const char *key, size_t length, duk_idx_t value,
                              OvStudioFrame *frame)
{
    duk_context *context = reading->context;
    if (!add_cost(reading, length + 4))
        return 0;
    if (is_key(key, length, "parameters"))
        return read_rows(reading, value);
    if (is_key(key, length, "expression"))
        return read_text(reading, value, &frame->expression);
    if (is_key(key, length, "planActive")) {
        frame->plan_active = duk_is_boolean(context, value) && duk_get_boolean(context, value);
        return count_primitive(reading, value);
    }
    return 0;
}

int studio_read_frame(duk_context *context, duk_idx_t answer, size_t limit, StudioFrameStore *store,
                      OvStudioFrame *frame)
{
    answer = duk_normalize_index(context, answer);
    if (!store->text) {
        store->text = malloc(limit + 1);
        if (!store->text)
            return 0;
    }
    Reading reading = {context, store, limit, 0, 0, 0, 0, 0};
    /* The prototypes of fresh literals are the engine's own, whatever the script did to the
     * globals. */
    duk_push_object(context);
    duk_get_prototype(context, -1);
    reading.object_prototype = duk_get_top_index(context);
    duk_push_array(context);
    duk_get_prototype(context, -1);
    reading.array_prototype = duk_get_top_index(context);

    if (!plain_object(&reading, answer, reading.object_prototype) || !add_cost(&reading, 2))
        return 0;
    OvStudioFrame read = {NULL, 0, NULL, 0};
    duk_enum(context, answer, DUK_ENUM_OWN_PROPERTIES_ONLY);
    const duk_idx_t members = duk_get_top_index(context);
    while (duk_next(context, members, 1)) {
        duk_size_t length = 0;
        const char *key = duk_get_lstring(context, -2, &length);
        if (!read_answer_member(&reading, key, length, duk_get_top_index(context), &read))
            return 0;
        duk_pop_2(context);
    }
    read.rows = store->rows;
    read.row_count = (uint32_t) reading.row_count;
    *frame = read;
    return 1;
}

void studio_frame_store_release(StudioFrameStore *store)
{
    free(store->rows);
    free(store->text);
    memset(store, 0, sizeof *store);
}
