/*
 * Builds user_value() on base_value() from this header, giving 2.
 */
#include "base/base.h"

int user_value() { return base_value() + 1; }
