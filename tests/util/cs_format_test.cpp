/*
 * Checks CsFormat against exact expected strings, one format item and one argument at a time. Most
 * tests hold a table of format, value and wanted text, and a loop formats each row and compares.
 * The rows aim at the places where formatting tends to go wrong: ties in rounding, the ends of the
 * 64-bit integer range, NaN and infinities, and precisions too large to honour.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "base/cs_format.h"

using util::CsFormat;
using util::FormatArg;

namespace {

struct Case {
    const char* format;
    FormatArg value;
    const char* expected;
};

// Numbers exactly halfway between two results round away from zero, as .NET formatting does
// (progress 0.125 is "13 %", not "12 %").
TEST(CsFormatTest, MidpointsRoundAwayFromZero) {
    // The ties, such as 0.125 and 1234.125, are sums of powers of two and so exact in binary,
    // which makes them real midpoints. Rounding half to even would give 0.12 for the first row and
    // 2 for 2.5.
    const Case cases[] = {
        {"{0:F2}", 0.125, "0.13"},       {"{0:F2}", 0.375, "0.38"},        {"{0:F0}", 2.5, "3"},
        {"{0:F0}", -2.5, "-3"},          {"{0:F1}", 0.25f, "0.3"},         {"{0:N0}", 2.5, "3"},
        {"{0:N0}", 1234.5, "1,235"},     {"{0:N2}", -1234.125, "-1,234.13"}, {"{0:P0}", 0.125, "13 %"},
        {"{0:P0}", 0.625, "63 %"},       {"{0:P1}", 0.0625, "6.3 %"},
        {"{0:F2}", 0.5, "0.50"},         {"{0:N0}", 999999.5, "1,000,000"}, {"{0:F0}", 0.5, "1"},
        {"{0:F3}", 1e-300, "0.000"},     {"{0:F1}", 1e20, "100000000000000000000.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsFormat(c.format, {c.value}), c.expected) << c.format << " " << c.value.text();
}

TEST(CsFormatTest, IntegerFormatsCoverTheWholeRange) {
    // LLONG_MIN has no positive counterpart in its own type, so its digits cannot be had by plain
    // negation. D3 pads the digits and leaves the sign out of the count: -5 becomes -005.
    const Case cases[] = {
        {"{0:D}", LLONG_MIN, "-9223372036854775808"},
        {"{0:D3}", -5, "-005"},
        {"{0:d2}", 7, "07"},
        {"{0:D}", std::numeric_limits<unsigned long long>::max(), "18446744073709551615"},
        {"{0}", std::numeric_limits<unsigned long long>::max(), "18446744073709551615"},
        {"{0:N0}", LLONG_MIN, "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsFormat(c.format, {c.value}), c.expected) << c.format;
}

TEST(CsFormatTest, NonFiniteNumbersKeepTheirNames) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The name replaces the whole result, so P0 adds no percent sign to it.
    const Case cases[] = {
        {"{0:F2}", nan, "NaN"}, {"{0:N0}", inf, "Infinity"}, {"{0:P0}", -inf, "-Infinity"}, {"{0}", nan, "NaN"},
        {"{0}", std::numeric_limits<float>::infinity(), "Infinity"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsFormat(c.format, {c.value}), c.expected) << c.format;
}

TEST(CsFormatTest, OversizedPrecisionIsBoundedNotAllocated) {
    // A precision no text needs stays bounded instead of building a string of that many digits.
    EXPECT_LE(CsFormat("{0:F100000000}", {1.5}).size(), 128u);
    EXPECT_LE(CsFormat("{0:D100000000}", {5}).size(), 128u);
    // This precision does not fit in a 64-bit integer, so reading it must cope with overflow too.
    EXPECT_LE(CsFormat("{0:N99999999999999999999}", {5}).size(), 160u);
}

}  // namespace
