/* This deliverable exports nothing yet. */
typedef int orvessa_empty_translation_unit;
