/*
 * Checks the conversions between text and numbers: reading integers and floats, writing doubles in
 * several styles, quoting bad tokens and taking 1 - x from decimal text. Tables of fixed cases pin
 * the syntax, the limits and the exact error messages. Random loops then compare results with a
 * second route, such as a regular expression with the standard library's conversions, GMP
 * rationals, or reading the written text back. The generators start from constant seeds, so a
 * failure repeats on the next run. The decimal separator is an argument of the calls that need
 * one, and a comma and a point are both exercised.
 */
#include "support.h"
#include "textform/Numbers.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <regex>

using namespace rel;

namespace {

// The value expected is the parsed 32-bit integer reduced to its low 16 bits, so a negative number
// appears as its unsigned wrap: -1 becomes 65535.
struct IntegerCase {
    const char* text;
    std::uint16_t stored;
};

class IntegerSyntax : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerSyntax, IsStoredModulo65536) {
    EXPECT_EQ(ParseInteger16(GetParam().text), GetParam().stored);
}

// Leading blanks, one sign, leading zeros and the hexadecimal prefixes $, x and 0x in either case
// are accepted. Wrapping comes after the 32-bit range check: 2147483647 is 7FFFFFFF in
// hexadecimal, whose low half is 65535, and -65535 gives 65536 - 65535 = 1.
INSTANTIATE_TEST_SUITE_P(
    Accepted, IntegerSyntax,
    testing::Values(IntegerCase{"0", 0}, IntegerCase{"10", 10}, IntegerCase{"   7", 7},
                    IntegerCase{"+5", 5}, IntegerCase{"007", 7}, IntegerCase{"-1", 65535},
                    IntegerCase{"65536", 0}, IntegerCase{"65537", 1}, IntegerCase{"$A", 10},
                    IntegerCase{"$a", 10}, IntegerCase{"xFF", 255}, IntegerCase{"X10", 16},
                    IntegerCase{"0x10", 16}, IntegerCase{"0XfF", 255},
                    IntegerCase{"$FFFFFFFF", 65535}, IntegerCase{"2147483647", 65535},
                    IntegerCase{"-2147483648", 0}, IntegerCase{" -65535", 1}));

// The message is compared in full, so a change of wording or of the quoted blanks fails the test.
struct RejectedCase {
    const char* text;
    const char* message;
};

class IntegerErrors : public testing::TestWithParam<RejectedCase> {};

TEST_P(IntegerErrors, CarryTheWholeToken) {
    // GetParam is static in GoogleTest, which lets the lambda call it without capturing anything.
    EXPECT_EQ(reltest::ErrorText<ConversionError>([] { ParseInteger(GetParam().text); }),
              GetParam().message);
}

// Blanks may lead but not trail, and a tab does not count as a blank. The limits are tested one
// step outside: 2147483648 and -2147483649 miss the signed 32-bit range by one, and $123456789 has
// nine hexadecimal digits where eight are the most.
INSTANTIATE_TEST_SUITE_P(
    Rejected, IntegerErrors,
    testing::Values(RejectedCase{"", "'' is not a valid integer value"},
                    RejectedCase{"   ", "'   ' is not a valid integer value"},
                    RejectedCase{"4 ", "'4 ' is not a valid integer value"},
                    RejectedCase{"1.5", "'1.5' is not a valid integer value"},
                    RejectedCase{"-", "'-' is not a valid integer value"},
                    RejectedCase{"+-1", "'+-1' is not a valid integer value"},
                    RejectedCase{"2147483648", "'2147483648' is not a valid integer value"},
                    RejectedCase{"-2147483649", "'-2147483649' is not a valid integer value"},
                    RejectedCase{"99999999999999999999",
                                 "'99999999999999999999' is not a valid integer value"},
                    RejectedCase{"$", "'$' is not a valid integer value"},
                    RejectedCase{"0x", "'0x' is not a valid integer value"},
                    RejectedCase{"$123456789", "'$123456789' is not a valid integer value"},
                    RejectedCase{"$G", "'$G' is not a valid integer value"},
                    RejectedCase{"12a", "'12a' is not a valid integer value"},
                    RejectedCase{"\t1", "'\t1' is not a valid integer value"}));

// The accepting and the refusing suites share this type; the refused cases put 0 in the value,
// which their test does not read.
struct FloatCase {
    const char* text;
    char separator;
    double value;
};

class FloatSyntax : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatSyntax, Reads) {
    // The comparison is exact, with no tolerance, so the reader must land on the very double that
    // the compiler makes from the literal.
    EXPECT_EQ(ParseFloat(GetParam().text, GetParam().separator), GetParam().value);
}

// Unlike integers, floats may have trailing blanks, and digits may be absent on one side of the
// separator. A value too small for a double reads as 0 instead of failing: 0.0000001e-320 is
// 1e-327, below the smallest subnormal of about 4.9e-324.
INSTANTIATE_TEST_SUITE_P(Accepted, FloatSyntax,
                         testing::Values(FloatCase{"0,5", ',', 0.5}, FloatCase{"  0,5  ", ',', 0.5},
                                         FloatCase{"0.5", '.', 0.5}, FloatCase{"1", ',', 1.0},
                                         FloatCase{"0", '.', 0.0}, FloatCase{"-0,25", ',', -0.25},
                                         FloatCase{"+1,5", ',', 1.5}, FloatCase{",5", ',', 0.5},
                                         FloatCase{"5,", ',', 5.0}, FloatCase{"1E-3", '.', 0.001},
                                         FloatCase{"2,5e+2", ',', 250.0},
                                         FloatCase{"1e308", '.', 1e308},
                                         FloatCase{"1e-400", '.', 0.0},
                                         FloatCase{"0.0000001e-320", '.', 0.0},
                                         FloatCase{"123456789e-9", '.', 0.123456789}));

class FloatErrors : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatErrors, CarryTheWholeToken) {
    // The expected text quotes the token unchanged, which holds because these tokens are short and
    // contain no control bytes.
    EXPECT_EQ(reltest::ErrorText<ConversionError>(
                  [] { ParseFloat(GetParam().text, GetParam().separator); }),
              "'" + std::string(GetParam().text) + "' is not a valid floating point value");
}

// The separator is strict: a point is refused when a comma is asked for, and the reverse, and
// there is no digit grouping. Overflow such as 1e309 is an error although underflow is not, and
// words and hexadecimal floats that strtod would take are refused.
INSTANTIATE_TEST_SUITE_P(Rejected, FloatErrors,
                         testing::Values(FloatCase{"0.5", ',', 0}, FloatCase{"0,5", '.', 0},
                                         FloatCase{"", ',', 0}, FloatCase{"   ", ',', 0},
                                         FloatCase{"1,000,5", ',', 0}, FloatCase{"1.000,5", ',', 0},
                                         FloatCase{",", ',', 0}, FloatCase{"1e", '.', 0},
                                         FloatCase{"1e+", '.', 0}, FloatCase{"e5", '.', 0},
                                         FloatCase{"inf", '.', 0}, FloatCase{"nan", '.', 0},
                                         FloatCase{"1e309", '.', 0}, FloatCase{"-1e400", '.', 0},
                                         FloatCase{"0x1p3", '.', 0}, FloatCase{"0, 5", ',', 0},
                                         FloatCase{"--1", '.', 0}));

struct FormatCase {
    double value;
    const char* comma;
    const char* point;
};

class GeneralFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(GeneralFormat, WithBothSeparators) {
    EXPECT_EQ(FormatGeneral(GetParam().value, ','), GetParam().comma);
    EXPECT_EQ(FormatGeneral(GetParam().value, '.'), GetParam().point);
}

// Values are rounded to 15 significant digits and trailing zeros dropped, so 0.1 + 0.2 shows as
// 0.3. Plain notation runs from 0.0001 to just below 1e15; outside it the exponent follows a
// capital E with no plus sign or padding. Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, GeneralFormat,
    testing::Values(FormatCase{0.0, "0", "0"}, FormatCase{-0.0, "0", "0"},
                    FormatCase{1.0, "1", "1"}, FormatCase{0.625, "0,625", "0.625"},
                    FormatCase{0.0001, "0,0001", "0.0001"}, FormatCase{0.00005, "5E-5", "5E-5"},
                    FormatCase{1e15, "1E15", "1E15"},
                    FormatCase{123456789012345678.0, "1,23456789012346E17", "1.23456789012346E17"},
                    FormatCase{1234567890123456.0, "1,23456789012346E15", "1.23456789012346E15"},
                    FormatCase{999999999999999.0, "999999999999999", "999999999999999"},
                    FormatCase{0.1 + 0.2, "0,3", "0.3"},
                    FormatCase{2.0 / 3.0, "0,666666666666667", "0.666666666666667"},
                    FormatCase{-2.5, "-2,5", "-2.5"}, FormatCase{100.0, "100", "100"},
                    FormatCase{0.00012345678901234567, "0,000123456789012346",
                               "0.000123456789012346"},
                    FormatCase{9.99999999999999999e-5, "0,0001", "0.0001"},
                    FormatCase{1.5e-300, "1,5E-300", "1.5E-300"}));

// The integer syntax by a regular expression and strtoll, as a reference.
std::optional<std::int32_t> ReferenceInteger(const std::string& text) {
    std::smatch m;
    static const std::regex decimal(" *([+-]?[0-9]+)");
    static const std::regex hexadecimal(" *(?:\\$|x|X|0x|0X)([0-9a-fA-F]{1,8})");
    if (std::regex_match(text, m, decimal)) {
        const std::string digits = m[1];
        // The size includes the sign. Twelve characters always fit a long long, so stoll cannot
        // throw; the random texts below have at most 11.
        if (digits.size() > 12) return std::nullopt;
        const long long v = std::stoll(digits);
        if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
        return std::int32_t(v);
    }
    // Eight hexadecimal digits fill 32 bits, and the cast through the unsigned type reinterprets
    // them as signed: FFFFFFFF becomes -1, not a range error.
    if (std::regex_match(text, m, hexadecimal))
        return std::int32_t(std::uint32_t(std::stoull(m[1].str(), nullptr, 16)));
    return std::nullopt;
}

// The float syntax by a regular expression and strtod, as a reference.
std::optional<double> ReferenceFloat(std::string text, char separator) {
    // The two alternatives require at least one digit before or after the separator, so a lone
    // separator does not match.
    static const std::regex point(" *[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)? *");
    static const std::regex comma(" *[+-]?([0-9]+,?[0-9]*|,[0-9]+)([eE][+-]?[0-9]+)? *");
    // The match comes before the replacement below; the other way round, a text with the wrong
    // separator could no longer be told apart.
    if (!std::regex_match(text, separator == '.' ? point : comma)) return std::nullopt;
    std::replace(text.begin(), text.end(), separator, '.');
    const double v = std::strtod(text.c_str(), nullptr);
    // strtod returns infinity on overflow, which counts as refused, while underflow stays finite
    // and is accepted.
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

// Random bytes through the readers: they read what the reference reads, to the same value, and
// refuse the rest with the token quoted.
TEST(NumberReaders, RandomBytesMatchTheReference) {
    std::mt19937_64 rng(1);
    // Mostly characters that occur in numbers, so that valid texts turn up often enough; purely
    // random bytes would almost never form one.
    const std::string alphabet = " +-0123456789.,eExX$aF\t\x80\xff";
    int integers = 0, floats = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text(rng() % 12, ' ');
        // About one character in four is an arbitrary byte, which may be NUL or a control byte.
        for (auto& c : text) c = rng() % 4 == 0 ? char(rng()) : alphabet[rng() % alphabet.size()];
        const auto integer = ReferenceInteger(text);
        try {
            const std::int32_t v = ParseInteger(text);
            // The fatal form is needed here: it leaves the test before the empty optional is
            // dereferenced on the next line.
            ASSERT_TRUE(integer) << text;
            EXPECT_EQ(v, *integer) << text;
            ++integers;
        } catch (const ConversionError& e) {
            EXPECT_FALSE(integer) << text;
            // The message holds the token as ShowToken renders it, since these texts may contain
            // bytes that must be escaped.
            EXPECT_EQ(std::string(e.what()),
                      "'" + ShowToken(text) + "' is not a valid integer value");
        }
        const char separator = i % 2 ? ',' : '.';
        const auto real = ReferenceFloat(text, separator);
        try {
            const double v = ParseFloat(text, separator);
            ASSERT_TRUE(real) << text;
            EXPECT_EQ(v, *real) << text;
            ++floats;
        } catch (const ConversionError&) {
            EXPECT_FALSE(real) << text;
        }
    }
    // Guards against an empty success: if nearly all texts were refused by both sides, the loop
    // would pass without comparing values.
    EXPECT_GT(integers, 100);
    EXPECT_GT(floats, 100);
}

TEST(ShowToken, QuotesControlBytesAndCutsLongTokens) {
    EXPECT_EQ(ShowToken("12"), "12");
    // The length is explicit because the text contains a NUL, and the literal is split so that the
    // 2 is not taken into the octal escape.
    EXPECT_EQ(ShowToken(std::string("1\0"
                                    "2",
                                    3)),
              "1\\x002");
    // A tab passes through unchanged, while the byte 7F is escaped with capital hexadecimal
    // digits.
    EXPECT_EQ(ShowToken("a\tb\x7f"), "a\tb\\x7F");
    // Forty characters is the longest token shown whole; the 41st brings the cut and the dots.
    EXPECT_EQ(ShowToken(std::string(41, 'z')), std::string(40, 'z') + "...");
    EXPECT_EQ(ShowToken(std::string(40, 'z')), std::string(40, 'z'));
}

} // namespace

TEST(FormatShortest, ReadsBackToTheSameDoubleWithAPoint) {
    EXPECT_EQ(FormatShortest(0.1), "0.1");
    // The neighbour of 0.1 needs 17 significant digits to be told from it, whereas 0.1 itself
    // needs one.
    EXPECT_EQ(FormatShortest(std::nextafter(0.1, 1.0)), "0.10000000000000002");
    EXPECT_EQ(FormatShortest(1.0), "1");
    EXPECT_EQ(FormatShortest(1e-20), "1e-20");
    std::mt19937_64 rng(7);
    for (int i = 0; i < 1000; ++i) {
        // The shift leaves 53 random bits, which a double holds exactly, and the scaling by a
        // power of two loses nothing.
        const double value = std::ldexp(double(rng() >> 11), -int(rng() % 80));
        const std::string text = FormatShortest(value);
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        EXPECT_EQ(text.find(','), std::string::npos);
    }
}

// 1 - x subtracted in decimal: the double nearest the exact difference, which 1 minus the
// double of x misses for reliabilities near 1.
TEST(ComplementOfDecimal, SubtractsTheWrittenDecimal) {
    struct Case {
        const char* token;
        char separator;
        double q; // the double nearest the exact 1 - x, written as decimal
    };
    // Several tokens write the same number in different shapes, with exponents, signs or blanks.
    // With 21 nines the double of x is already 1, so subtracting doubles would give 0 instead of
    // 1e-21.
    const Case cases[] = {
        {"0.99999999", '.', 1e-8},
        {"9.9999999e-1", '.', 1e-8},
        {"99999999e-8", '.', 1e-8},
        {"+0.99", '.', 0.01},
        {"0.9", '.', 0.1},
        {"0,75", ',', 0.25},
        {"  0.25  ", '.', 0.75},
        {"0.5", '.', 0.5},
        {"0.999999999999999999999", '.', 1e-21},
        {"0.123456789012345678901234567890", '.', 0.87654321098765432109876543211},
        {"0.999999999999999e0", '.', 1e-15},
        {"1", '.', 0.0},
        {"1.0000", '.', 0.0},
        {"0.1e1", '.', 0.0},
        {"1.00000000000000000001", '.', 0.0}, // above 1 by less than the double shows
        {"0", '.', 1.0},
        {"-0", '.', 1.0},
        {"1e-40", '.', 1.0},
        {"1.5", '.', -0.5}, // outside [0, 1]: the caller's refusal sees it
    };
    for (const Case& c : cases)
        EXPECT_EQ(rel::ComplementOfDecimal(c.token, c.separator), c.q) << c.token;
    // The double of 0.99999999 is 1 - 1.0000000050e-08: the rounding the text avoids.
    EXPECT_NE(1.0 - rel::ParseFloat("0.99999999", '.'), 1e-8);
    // Malformed text is refused with the same exception type that the plain readers throw.
    EXPECT_THROW(rel::ComplementOfDecimal("0.9x", '.'), rel::ConversionError);
    EXPECT_THROW(rel::ComplementOfDecimal("", '.'), rel::ConversionError);
}

// Random decimals of up to 25 digits: the complement is the double nearest the exact rational
// 1 - x (neither neighbouring double is nearer).
TEST(ComplementOfDecimal, RandomDecimalsGiveTheNearestDouble) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 2000; ++round) {
        const int places = 1 + int(rng() % 25);
        std::string digits;
        for (int k = 0; k < places; ++k) digits += char('0' + rng() % 10);
        // Keeps x above zero, so that the exact difference lies strictly between 0 and 1: the
        // digits 000 become 001.
        if (digits.find_first_not_of('0') == std::string::npos) digits.back() = '1';
        mpz_class scale;
        mpz_ui_pow_ui(scale.get_mpz_t(), 10, unsigned(places));
        // Base 10 is given explicitly because the digits may begin with 0, which GMP's automatic
        // base detection would read as octal.
        const mpq_class exact = 1 - mpq_class(mpz_class(digits, 10), scale);
        const double q = rel::ComplementOfDecimal("0." + digits, '.');
        // Converting a double to a rational is exact, so the distances compared below carry no
        // rounding of their own.
        const mpq_class off = abs(mpq_class(q) - exact);
        for (double neighbour : {std::nextafter(q, 0.0), std::nextafter(q, 1.0)})
            EXPECT_LE(off, abs(mpq_class(neighbour) - exact)) << digits;
    }
}

// At least one and at most six decimals are kept, and the exponent has a sign and at least two
// digits, after a small e. Zero is written as a bare 0.
TEST(FormatScientific, SmallProbabilitiesKeepTheirDigits) {
    EXPECT_EQ(rel::FormatScientific(2e-24, '.'), "2.0e-24");
    EXPECT_EQ(rel::FormatScientific(0.003261004, ','), "3,261004e-03");
    EXPECT_EQ(rel::FormatScientific(0.375, '.'), "3.75e-01");
    EXPECT_EQ(rel::FormatScientific(1.0, '.'), "1.0e+00");
    EXPECT_EQ(rel::FormatScientific(1.23456789e-300, '.'), "1.234568e-300");
    EXPECT_EQ(rel::FormatScientific(0.0, '.'), "0");
}

// A bound keeps bounding once shown: lower bounds round down, upper bounds up, whatever the
// digits; the text read back lies on the right side of the value.
TEST(FormatBound, RoundsAwayFromTheValue) {
    struct Case {
        double value;
        int digits;
        bool upper;
        const char* text;
    };
    // The digits count is of significant digits, with trailing zeros dropped: 2.004E-6 at three
    // digits is 2.00 downwards, shown as 2E-6, and 2.01 upwards. A value that fits exactly, such
    // as 0.5, is the same both ways, and rounding up may carry through to 1.
    const Case cases[] = {
        {0.97392757847, 8, false, "0,97392757"},
        {0.97392757847, 8, true, "0,97392758"},
        {0.5, 8, false, "0,5"},
        {0.5, 8, true, "0,5"},
        {2.0040070120236e-06, 3, false, "2E-6"},
        {2.0040070120236e-06, 3, true, "2,01E-6"},
        {0.0, 5, false, "0"},
        {1.0, 5, true, "1"},
        {0.99999999999, 4, true, "1"},
        {0.99999999999, 4, false, "0,9999"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rel::FormatBound(c.value, c.digits, c.upper, ','), c.text) << c.value;
    std::mt19937_64 rng(6);
    for (int i = 0; i < 2000; ++i) {
        // Gives values from 0 up to but not including 1, scaled down by as much as 2 to the power
        // -59, so that small magnitudes are covered too.
        const double x = std::ldexp(double(rng() >> 11) * 0x1p-53, -int(rng() % 60));
        const int digits = 1 + int(rng() % 15);
        // Reading back rounds to the nearest double, which preserves order, so a decimal at or
        // below x cannot return above it; equality is allowed for values shown exactly.
        EXPECT_LE(std::stod(rel::FormatBound(x, digits, false, '.')), x) << x << ' ' << digits;
        EXPECT_GE(std::stod(rel::FormatBound(x, digits, true, '.')), x) << x << ' ' << digits;
    }
}
