#include "stage_harness.h"

#include <gtest/gtest.h>
