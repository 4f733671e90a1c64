// Decimal numbers of configuration files, read the same in every locale.
#pragma once

// Optional leading white space and sign, then digits; anything else ends the number. No digits give 0;
// values beyond the int range saturate.
int ParseConfigInt(const char* text);
// As ParseConfigInt with an optional fraction and exponent. No number gives 0.0; no infinities, NaNs
// or hexadecimal forms. A value too large for a double gives an infinity, one too small 0.0.
double ParseConfigReal(const char* text);
