// Numbers as a web page writes and reads them, so both builds agree with the
// pages byte for byte.
#pragma once

#include "foundation/text.h"

namespace qv {

// String(v): shortest digits that read back as the same double; plain
// notation from 1e-6 up to below 1e21, exponent notation ("1e+21", "1.5e-7")
// outside; "NaN", "Infinity", "-Infinity"; -0 gives "0".
Text numberToText(double v);
// The same text appended in place, for writers that build long outputs.
void appendNumberText(Text& out, double v);
std::string numberToAscii(double v);

// Number(s) for a text: white space trimmed; empty gives 0; a decimal
// literal with optional sign, fraction and exponent; "Infinity" with an
// optional sign; unsigned "0x", "0o", "0b" integers (either case); anything
// else NaN. Results are correctly rounded.
double textToNumber(TextView s);

}  // namespace qv
