/*
 * Declares base_value(), defined in base.cpp, for targets that include this header.
 */
#pragma once
int base_value();
