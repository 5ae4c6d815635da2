/*
 * Turns number texts into values and values into texts, with the decimal separator passed in by
 * the caller. The two parsers check the syntax by hand and report any breach through one helper
 * that throws ConversionError with the quoted token. The complement functions first let ParseFloat
 * validate the token, then work on its decimal digits, so they can walk the text without checking
 * it again. The formatters take their digits from std::to_chars and rearrange them; FormatBound
 * also reads its own output back through ParseFloat to test it. Nothing here keeps state between
 * calls.
 */
#include "textform/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rel {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Callers pass the whole token rather than the trimmed part they were reading, so the message
// quotes what was typed, spaces included.
[[noreturn]] void Fail(std::string_view token, const char* what) {
    throw ConversionError("'" + ShowToken(token) + "' is not a valid " + what + " value");
}

} // namespace

std::string ShowToken(std::string_view token) {
    constexpr std::size_t Longest = 40;
    std::string shown;
    const std::string_view head = token.substr(0, Longest);
    for (char c : head) {
        // Where char is signed, bytes from 128 up would be negative and pass the test for control
        // bytes; as unsigned they are copied unchanged, which keeps UTF-8 text readable.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && c != '\t') || byte == 127) {
            const char* digits = "0123456789ABCDEF";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        } else {
            shown += c;
        }
    }
    if (token.size() > Longest) shown += "...";
    return shown;
}

std::int32_t ParseInteger(std::string_view token) {
    std::size_t i = 0;
    while (i < token.size() && token[i] == ' ') ++i;
    const std::string_view body = token.substr(i);
    if (body.empty()) Fail(token, "integer");

    std::size_t hexStart = 0;
    if (body[0] == '$' || body[0] == 'x' || body[0] == 'X')
        hexStart = 1;
    else if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X'))
        hexStart = 2;
    if (hexStart > 0) {
        const std::string_view digits = body.substr(hexStart);
        // Eight hexadecimal digits fill exactly 32 bits, so the shifts below cannot push a digit
        // out. Leading zeros count towards the eight.
        if (digits.empty() || digits.size() > 8) Fail(token, "integer");
        std::uint32_t value = 0;
        for (char c : digits) {
            const int h = HexValue(c);
            if (h < 0) Fail(token, "integer");
            value = value << 4 | std::uint32_t(h);
        }
        // The 32 bits are reinterpreted as signed: "$1F" gives 31 and "$FFFFFFFF" gives -1.
        return std::int32_t(value);
    }

    std::size_t k = 0;
    const bool negative = body[0] == '-';
    if (body[0] == '+' || body[0] == '-') ++k;
    // A sign with nothing after it is refused here. A sign before a hexadecimal number fails in
    // the loop below, since "$" and "x" are not decimal digits.
    if (k == body.size()) Fail(token, "integer");
    std::int64_t value = 0;
    for (; k < body.size(); ++k) {
        if (!IsDigit(body[k])) Fail(token, "integer");
        value = value * 10 + (body[k] - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the token is.
        // The limit is one above the largest int32 so that "-2147483648" gets through; the check
        // after the loop refuses the same digits without the minus.
        if (value > 2147483648LL) Fail(token, "integer");
    }
    if (negative) value = -value;
    if (value > 2147483647LL) Fail(token, "integer");
    return std::int32_t(value);
}

std::uint16_t ParseInteger16(std::string_view token) {
    return std::uint16_t(std::uint32_t(ParseInteger(token)) & 0xFFFFu);
}

double ParseFloat(std::string_view token, char separator) {
    std::size_t first = 0, last = token.size();
    while (first < last && token[first] == ' ') ++first;
    while (last > first && token[last - 1] == ' ') --last;
    const std::string_view body = token.substr(first, last - first);

    // Rewritten in the one syntax std::from_chars reads: digits, '.', digits, 'e', exponent.
    std::string plain;
    std::size_t i = 0;
    bool negative = false;
    // The sign stays out of the rewritten text because std::from_chars accepts no "+"; it is
    // applied to the result at the end.
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) negative = body[i++] == '-';
    std::size_t digits = 0;
    bool separatorSeen = false;
    long integerDigits = 0;
    long firstSignificant = -1; // index among the digits
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (IsDigit(c)) {
            ++digits;
            if (!separatorSeen) ++integerDigits;
            if (c != '0' && firstSignificant < 0) firstSignificant = long(digits) - 1;
            plain += c;
        } else if (c == separator && !separatorSeen) {
            // Only the first separator is taken. A second one ends the loop and is then refused as
            // an unread rest of the token.
            separatorSeen = true;
            plain += '.';
        } else {
            break;
        }
    }
    if (digits == 0) Fail(token, "floating point");
    // Power of ten of the first significant digit, before the exponent.
    const long leadPower = firstSignificant < 0 ? 0 : integerDigits - 1 - firstSignificant;
    // For "0.005" there is one integer digit and the first significant digit has index 3, so
    // leadPower is 1 - 1 - 3 = -3; for "250" it is 3 - 1 - 0 = 2.
    long exponent = 0;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        plain += 'e';
        ++i;
        bool expNegative = false;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
            expNegative = body[i] == '-';
            plain += body[i++];
        }
        const std::size_t start = i;
        for (; i < body.size() && IsDigit(body[i]); ++i) {
            plain += body[i];
            // The number stops growing once it reaches a million, which keeps long from
            // overflowing. The text still receives every digit, so std::from_chars judges the real
            // exponent.
            if (exponent < 1000000) exponent = exponent * 10 + (body[i] - '0');
        }
        if (i == start) Fail(token, "floating point");
        if (expNegative) exponent = -exponent;
    }
    if (i != body.size()) Fail(token, "floating point");

    double value = 0.0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // std::from_chars reports both ends of the range with the same error and leaves value
    // untouched, so the decimal magnitude has to tell them apart: "1e400" has 0 + 400 > 0 and
    // fails, "1e-400" becomes 0.
    if (error == std::errc::result_out_of_range) {
        // Beyond the double range: too large is an error, too small is zero.
        if (leadPower + exponent > 0) Fail(token, "floating point");
        value = 0.0;
    } else if (error != std::errc() || end != plain.data() + plain.size()) {
        Fail(token, "floating point");
    }
    return negative ? -value : value;
}

std::optional<std::string> ComplementText(std::string_view token, char separator) {
    const double x = ParseFloat(token, separator);
    if (!(x >= 0.0 && x <= 1.0)) return std::nullopt;

    // x = digits * 10^power, from the token's digits and exponent (the syntax is known good).
    std::size_t i = 0;
    while (token[i] == ' ' || token[i] == '+' || token[i] == '-') ++i;
    // Skipping a minus sign loses nothing here, because the range check above lets one through
    // only when the value reads as zero.
    std::string digits;
    long power = 0;
    bool fraction = false;
    for (; i < token.size() && (IsDigit(token[i]) || token[i] == separator); ++i) {
        if (token[i] == separator) {
            fraction = true;
            continue;
        }
        digits += token[i];
        // Each digit after the separator lowers the power by one: "0.0125" gives the digits 00125
        // and power -4, and later 125 * 10^-4.
        if (fraction) --power;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        const bool negative = token[i] == '-';
        if (token[i] == '-' || token[i] == '+') ++i;
        long exponent = 0;
        for (; i < token.size() && IsDigit(token[i]); ++i)
            exponent = std::min(exponent * 10 + (token[i] - '0'), 100000L);
        power += negative ? -exponent : exponent;
    }
    // For a token of zeros only, find_first_not_of returns npos; min turns that into the full
    // length, so all digits go and x = 0 is recognised below.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    // Dropping a trailing zero raises the power, so the value stays the same: "1.0" goes from 10 *
    // 10^-1 to 1 * 10^0, which the power test below then sees as 1.
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++power;
    }
    if (digits.empty()) return "1"; // x = 0
    if (power >= 0) return "0";     // x = 1 (or a hair above it, which the double hid)
    const auto places = std::size_t(-power);
    // More digits than places means an integer part is left, so the decimal is at least 1 although
    // its double passed the range check.
    if (digits.size() > places) return "0";
    // Far below anything a double holds: 1 - x is 1 to every digit that matters.
    if (places - digits.size() > 2000) return "1";
    // 10^places - digits, by the schoolbook subtraction from the last place: the places of
    // 10^places are all 0, and its leading 1 takes the last borrow.
    digits.insert(0, places - digits.size(), '0');
    std::string rest(places, '0');
    int borrow = 0;
    // For "0.97" the last place gives -7, so 3 with a borrow; the next gives -9 - 1 = -10, so 0
    // with a borrow; the text is "0.03". Since d is never below -10, adding 10 once is enough.
    for (std::size_t k = places; k-- > 0;) {
        int d = -(digits[k] - '0') - borrow;
        borrow = d < 0;
        if (d < 0) d += 10;
        rest[k] = char('0' + d);
    }
    return "0." + rest;
}

double ComplementOfDecimal(std::string_view token, char separator) {
    const std::optional<std::string> text = ComplementText(token, separator);
    if (!text) return 1.0 - ParseFloat(token, separator);
    double q = 0.0;
    // The text has a point whatever the separator, so it can be read directly. If the complement
    // is too small for a double, q keeps its initial 0.
    std::from_chars(text->data(), text->data() + text->size(), q);
    return q;
}

std::string FormatScientific(double value, char separator) {
    if (value == 0.0) return "0";
    // The text of an infinity or a NaN has no "e", and the substr(e) below would throw on it.
    if (!std::isfinite(value)) return FormatGeneral(value, separator);
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    std::string text(buffer, result.ptr);
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    while (mantissa.size() > 3 && mantissa.back() == '0') mantissa.pop_back();
    const std::size_t point = mantissa.find('.');
    if (point != std::string::npos) mantissa[point] = separator;
    return mantissa + text.substr(e);
}

std::string FormatShortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FormatBound(double value, int digits, bool upper, char separator) {
    if (!(value > 0.0) || !std::isfinite(value)) return FormatGeneral(value, separator);
    // FormatGeneral shows no more than 15 significant digits, so a finer unit would be rounded
    // away again.
    digits = std::clamp(digits, 1, 15);
    // The scale moves the last wanted digit to the units place. For 0.97392757847 with 8 digits it
    // is 10^8; the product 97392757.847 goes down to 97392757 or up to 97392758.
    const double scale = std::pow(10.0, digits - 1 - int(std::floor(std::log10(value))));
    double units = upper ? std::ceil(value * scale) : std::floor(value * scale);
    // The product, the quotient and the text round too: a step further while the text read back
    // lies on the wrong side of the value.
    for (;;) {
        const std::string text = FormatGeneral(units / scale, separator);
        const double back = ParseFloat(text, separator);
        if (upper ? back >= value : back <= value) return text;
        units += upper ? 1 : -1;
    }
}

std::string FormatGeneral(double value, char separator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0.0) return "0";

    // d.dddddddddddddde±x: fifteen significant digits, rounded once.
    char buffer[64];
    // Rounding comes before the exponent is read, so the choice of notation sees the rounded
    // value: 0.9999999999999999 becomes 1.00000000000000e+00 and is shown as "1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific, 14);
    const std::string_view text(buffer, std::size_t(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (IsDigit(c)) digits += c;
    // atoi needs a terminated string, which a view into the buffer is not; it accepts the "+" of
    // an exponent such as "+05".
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = value < 0 ? "-" : "";
    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const std::size_t integerDigits = std::size_t(exponent) + 1;
            // Puts back zeros that were dropped as trailing but belong to the integer part: 1200
            // has the digits "12" and exponent 3, so it is filled up to four digits.
            if (digits.size() < integerDigits) digits.append(integerDigits - digits.size(), '0');
            out += digits.substr(0, integerDigits);
            if (digits.size() > integerDigits) out += separator + digits.substr(integerDigits);
        } else {
            out += "0";
            out += separator;
            // The zeros between separator and first digit: 0.00125 has exponent -3 and gets two of
            // them.
            out.append(std::size_t(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out += digits[0];
        if (digits.size() > 1) out += separator + digits.substr(1);
        out += 'E';
        if (exponent < 0) out += '-';
        out += std::to_string(std::abs(exponent));
    }
    return out;
}

} // namespace rel
