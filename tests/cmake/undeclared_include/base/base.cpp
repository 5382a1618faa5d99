// Defines base_value(), which returns 1 to its callers.
int base_value() { return 1; }
