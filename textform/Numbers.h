// The number syntax and the number format of the graph fields, independent of any locale
// service: the decimal separator is passed in by the caller.
#pragma once

#include "reliability/Errors.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rel {

// A text that is not a number of the expected syntax (or that the graph cannot hold). The
// message carries the offending token and no full stop: "'x' is not a valid integer value".
class ConversionError : public InputError {
public:
    using InputError::InputError;
};

// A token as messages quote it: control bytes but the tab (NUL among them) as \xNN, and a token
// of more than 40 characters cut to its first 40 and "...".
std::string ShowToken(std::string_view token);

// Integer syntax: any number of leading spaces, then an optional "+" or "-" and decimal digits
// in the signed 32-bit range, or a hexadecimal number of one to eight digits introduced by "$",
// "x", "X", "0x" or "0X" and taken as 32 bits. Nothing may follow the last digit, not even a
// space. Throws ConversionError("'token' is not a valid integer value").
std::int32_t ParseInteger(std::string_view token);

// ParseInteger kept modulo 65536, as every 16-bit field stores it: -1 gives 65535, 65537 gives 1.
std::uint16_t ParseInteger16(std::string_view token);

// Floating-point syntax: optional leading and trailing spaces, an optional sign, digits with at
// most one decimal separator, an optional exponent (E or e, an optional sign, digits). No group
// separators, no "inf" or "nan"; a value beyond the double range is an error, one too small for
// it is 0. Throws ConversionError("'token' is not a valid floating point value").
double ParseFloat(std::string_view token, char separator);

// The failure probability that goes with a reliability written as decimal text: 1 - x for the
// decimal x the token holds (ParseFloat syntax), subtracted in decimal and rounded to a double
// once. 1 - "0.99999999" gives 1e-8 exactly, where 1 minus the double nearest 0.99999999 is off
// by 5e-9 relative. A token outside [0, 1] gives 1 - ParseFloat(token) (the caller refuses it);
// one above 1 by less than a double shows gives 0. Throws ConversionError as ParseFloat does.
double ComplementOfDecimal(std::string_view token, char separator);

// The exact decimal text of 1 - x for the decimal x of the token, with a point: "0.99999999"
// gives "0.00000001", "1e-8" gives "0.99999999", "1" gives "0". Nothing for x outside [0, 1]. An x
// below 10^-2000 gives "1" (no double tells them apart). Throws ConversionError as ParseFloat.
std::optional<std::string> ComplementText(std::string_view token, char separator);

// General number format: the value rounded to 15 significant digits, trailing zeros dropped;
// fixed notation when the rounded value lies in [0.0001, 10^15), otherwise one digit, the
// separator and the further digits, "E", a minus sign for a negative exponent, the exponent
// without leading zeros. 0.625 -> "0,625", 1 -> "1", 0.00005 -> "5E-5", 0 -> "0".
std::string FormatGeneral(double value, char separator);

// Scientific form for small probabilities: up to seven significant digits, trailing zeros
// dropped but one kept after the separator, "e", the exponent's sign and two digits or more:
// 2e-24 -> "2.0e-24", 0.003261004 -> "3.261004e-03", 0.375 -> "3.75e-01", 0 -> "0".
std::string FormatScientific(double value, char separator);

// A bound shown with at most `digits` significant digits (1 to 15), rounded away from what it
// bounds so that the text still bounds it: a lower bound down, an upper bound up; then in the
// general format. 0.97392757847 as a lower bound with 8 digits -> "0,97392757", as an upper
// bound -> "0,97392758". Values outside [0, 1] are not expected (probabilities).
std::string FormatBound(double value, int digits, bool upper, char separator);

// The shortest decimal, with a point, that reads back to the same double: 0.1 -> "0.1",
// 0.1 + 2^-55 -> "0.10000000000000002", 1e-20 -> "1e-20".
std::string FormatShortest(double value);

} // namespace rel
