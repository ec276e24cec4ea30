/*
 * Checks a decimal type that stores a sign, a power-of-100 exponent and base-100 digits, and
 * rounds to 38 significant decimal digits. Operands are parsed from text, passed through one
 * operation, and turned back into plain text for comparison, so parser and writer take part in
 * nearly every test. Return codes are 0 for exact, 1 for a usable but rounded or underflowed
 * result, and -1 for failure. The reason is a separate status that the tests read right after the
 * call, in table loops usually after resetting it to 0. Later tests cover external bytes, ranges,
 * roots, logarithms and powers, with expected digits computed independently.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstring>
#include <string>

#include "../src/exact_status.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"

namespace {

// Precision 0 and scale 0 ask for no rounding to a declared size. A result of 1 is let through as
// well, so a fixture with more than 38 digits would be shortened without a failure here; fixtures
// must stay within 38 digits to mean what they say.
DecimalNumber D(const wchar_t* text) {
    DecimalNumber d;
    int r = DecimalParse(&d, text, 0, 0);
    EXPECT_GE(r, 0) << "bad fixture " << testing::PrintToString(std::wstring(text));
    return d;
}

// 200 characters hold the longest plain text, which has 168 characters and a terminator. Numbers
// are compared in this form because it shows sign, digits and position together, with no exponent
// to hide a shift.
std::wstring Plain(const DecimalNumber& d) {
    wchar_t buf[200];
    EXPECT_GE(DecimalToPlainText(&d, buf, 200), 0);
    return buf;
}

// DecimalToValueText takes no buffer size, so the caller must supply kDecimalTextSize characters.
std::wstring ValueText(const DecimalNumber& d) {
    wchar_t buf[kDecimalTextSize];
    EXPECT_GE(DecimalToValueText(&d, buf), 0);
    return buf;
}

// Digits are paired outwards from the decimal point and the exponent is the power of 100 of the
// first pair. 123.45 is 1 x 100 + 23 + 45/100, which gives exponent 1 and the digits 1, 23, 45.
TEST(Decimal, ByteFormIsBase100WithAPowerOf100Exponent) {
    DecimalNumber d = D(L"123.45");
    EXPECT_EQ(d.exponent, 1);
    ASSERT_EQ(d.count(), 3);
    EXPECT_EQ(d.digits[0], 1);
    EXPECT_EQ(d.digits[1], 23);
    EXPECT_EQ(d.digits[2], 45);
    // The zero pair before the point is not stored: 0.05 is 5 x 100^-1, so one digit with exponent
    // -1 is enough.
    d = D(L"0.05");
    EXPECT_EQ(d.exponent, -1);
    ASSERT_EQ(d.count(), 1);
    EXPECT_EQ(d.digits[0], 5);
    // The sign is kept apart from the digits, so a negative number holds the same digit bytes as
    // its positive twin: 12 and 34 for 1234.
    d = D(L"-1234");
    EXPECT_EQ(d.exponent, 1);
    EXPECT_TRUE(d.negative());
    ASSERT_EQ(d.count(), 2);
    EXPECT_EQ(d.digits[1], 34);
}

// The largest magnitudes lie just under 1e126: 9.9e125 is read and 1e126 overflows with status 2.
// Too small a number is not an error but becomes 0 with result 1 and status 8. Unlike the currency
// parser, this one refuses a second point, and it refuses trailing characters too.
TEST(Decimal, ParseStatuses) {
    struct Case {
        const wchar_t* text;
        int result;
        int status;        // checked when the result is not 0
        const wchar_t* value;  // plain text of the result when it succeeds
    } cases[] = {
        {L"1e126", -1, 2, nullptr},
        {L"9.9e125", 0, 0, nullptr},
        {L"1e-130", 1, 8, L"0"},
        {L"123456789012345678901234567890123456789", 1, 9, L"123456789012345678901234567890123456780"},
        {L"1.2.3", -1, 1, nullptr},
        {L"12a", -1, 1, nullptr},
        {L"1e5x", -1, 1, nullptr},
        {L"0e5", 0, 0, L"0"},        // zero with an exponent is zero, not 10^5
        {L"000.000e-3", 0, 0, L"0"},
        {L"", 0, 0, L"0"},
        {L"-0.00012e2", 0, 0, L"-0.012"},
        {L"+1.5E3", 0, 0, L"1500"},
    };
    // The 39-digit row shows that the parser cuts extra digits and does not round them: the last
    // digit, 9, becomes 0 and the 8 before it stays 8. Result 1 with status 9 reports the loss.
    // Arithmetic results, by contrast, are rounded.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        DecimalNumber d;
        ReportDecimalStatus(0);
        int r = DecimalParse(&d, c.text, 0, 0);
        ASSERT_EQ(r, c.result);
        if (r != 0) EXPECT_EQ(CurrentDecimalStatus(), c.status);
        if (c.value) EXPECT_EQ(Plain(d), c.value);
    }
    // The limit on the length of the text is separate from the limit on digits. A text of 100
    // characters is refused with status 12, although a number with too many digits alone would
    // only be shortened.
    std::wstring longText(100, L'1');
    DecimalNumber d;
    EXPECT_EQ(DecimalParse(&d, longText.c_str(), 0, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 12);
    longText.resize(99);
    // This text is 99 characters long: the two of "0." and 97 ones. It is read, and the digits
    // past the 38th are lost, hence result 1 rather than 0.
    EXPECT_EQ(DecimalParse(&d, (L"0." + longText.substr(2)).c_str(), 0, 0), 1);
}

TEST(Decimal, RoundToPrecisionAndScale) {
    struct Case {
        const wchar_t* text;
        int precision, scale;
        const wchar_t* result;  // null: fails with status 5
    } cases[] = {
        {L"123.456", 5, 2, L"123.46"},
        {L"0.05", 3, 1, L"0.1"},
        {L"-0.05", 3, 1, L"-0.1"},
        {L"1234.5", 5, 2, nullptr},
        {L"0.001", 3, 1, L"0"},
        {L"125", 5, -1, L"130"},
        {L"0.5", 0, 1, nullptr},
        {L"99.99", 3, 1, nullptr},   // the carry adds an integer digit
        {L"99.94", 3, 1, L"99.9"},
        {L"9.95", 3, 1, L"10"},
        {L"0.0449", 2, 1, L"0"},
        {L"0.045", 2, 1, L"0"},
        {L"0.05", 2, 1, L"0.1"},
        {L"-987654321.987654321", 12, 3, L"-987654321.988"},
        {L"12345678901234567890123456789012345678", 38, 0, L"12345678901234567890123456789012345678"},
        {L"0", 1, 5, L"0"},
    };
    // The integer digits are judged after rounding: 99.99 at one place becomes 100.0, which needs
    // three integer digits where precision 3 allows two, while 9.95 becomes 10.0 and fits.
    // Rounding must look at the original digits in one step. 0.045 at one place is 0; going
    // through 0.05 first would give 0.1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        DecimalNumber d = D(c.text);
        ReportDecimalStatus(0);
        int r = DecimalRound(&d, c.precision, c.scale);
        if (!c.result) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(CurrentDecimalStatus(), 5);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Plain(d), c.result);
        }
    }
    // An argument outside its own range is reported apart from a value that does not fit: status 3
    // for the precision and 4 for the scale. The number 1 would need no rounding here, so the
    // arguments are evidently checked on their own.
    DecimalNumber d = D(L"1");
    EXPECT_EQ(DecimalRound(&d, 39, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 3);
    EXPECT_EQ(DecimalRound(&d, 10, -85), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 4);
    // Construction applies the precision and scale and reports a failure as status 5.
    EXPECT_EQ(DecimalParse(&d, L"123.456", 5, 2), 0);
    EXPECT_EQ(Plain(d), L"123.46");
    EXPECT_EQ(DecimalParse(&d, L"1", 39, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 5);
}

enum Op { kAdd, kSub, kMul, kDiv, kIdiv, kMod };

// Lets a table row name its operation. The output comes first and both operands are passed as
// pointers to const, and -2 for an unlisted operation cannot match an expected result.
int RunDecimalOp(Op op, DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    switch (op) {
        case kAdd: return DecimalAdd(out, a, b);
        case kSub: return DecimalSubtract(out, a, b);
        case kMul: return DecimalMultiply(out, a, b);
        case kDiv: return DecimalDivide(out, a, b);
        case kIdiv: return DecimalIntegerDivide(out, a, b);
        case kMod: return DecimalModulo(out, a, b);
    }
    return -2;
}

// Result 1 means that digits were lost, not that the number is unusable. 38 nines plus 1 is 10^38,
// which has 39 decimal places of width but one significant digit, so the sum is exact and returns
// 0. Adding 0.5 to the same nines gives the same text with result 1.
TEST(Decimal, Arithmetic) {
    // Subtraction shows where the 38 digits end: 1 - 1e-38 is exactly 38 nines and returns 0,
    // while 10 - 1e-39 would take more nines than fit and rounds back to 10 with result 1. An
    // operand too small to change the text must therefore still change the return code.
    struct Case {
        Op op;
        const wchar_t *a, *b;
        int result;
        const wchar_t* value;  // the plain text, or null when the result is -1
        int status;            // checked when the result is not 0
    } cases[] = {
        {kDiv, L"1", L"3", 1, L"0.33333333333333333333333333333333333333", 9},
        {kDiv, L"2", L"3", 1, L"0.66666666666666666666666666666666666667", 9},
        {kDiv, L"-2", L"3", 1, L"-0.66666666666666666666666666666666666667", 9},
        {kDiv, L"10", L"3", 1, L"3.3333333333333333333333333333333333333", 9},
        {kDiv, L"1", L"8", 0, L"0.125", 0},
        {kDiv, L"1", L"0", -1, nullptr, 13},
        {kDiv, L"0", L"7", 0, L"0", 0},
        {kDiv, L"123456789012345678901234567890", L"0.0000000001", 0, L"1234567890123456789012345678900000000000", 0},
        {kDiv, L"98765432109876543210987654321098765432", L"12345678901234567890", 1, L"8000000072900000663.470006037578054942", 9},
        {kDiv, L"1e-100", L"1e100", 1, L"0", 8},
        {kDiv, L"1e100", L"1e-100", -1, nullptr, 2},
        {kMul, L"1e120", L"1e10", -1, nullptr, 2},
        {kMul, L"1.5", L"-2", 0, L"-3", 0},
        {kMul, L"99999999999999999999", L"99999999999999999999", 1, L"9999999999999999999800000000000000000000", 9},
        {kMul, L"12345678901234567890123456789012345678", L"3", 0, L"37037036703703703670370370367037037034", 0},
        {kMul, L"0.5", L"0", 0, L"0", 0},
        {kAdd, L"1", L"1e-50", 1, L"1", 9},
        {kAdd, L"1", L"1e-20", 0, L"1.00000000000000000001", 0},
        {kAdd, L"99999999999999999999999999999999999999", L"1", 0, L"100000000000000000000000000000000000000", 0},
        {kAdd, L"99999999999999999999999999999999999999", L"0.5", 1, L"100000000000000000000000000000000000000", 9},
        {kAdd, L"-5", L"3", 0, L"-2", 0},
        {kAdd, L"0", L"-3", 0, L"-3", 0},
        {kAdd, L"5e125", L"5e125", -1, nullptr, 2},
        {kSub, L"5", L"5", 0, L"0", 0},
        {kSub, L"0", L"3", 0, L"-3", 0},
        {kSub, L"3", L"-4.5", 0, L"7.5", 0},
        {kSub, L"1", L"1e-50", 1, L"1", 9},
        {kSub, L"1e-50", L"1", 1, L"-1", 9},
        {kSub, L"1", L"0.00000000000000000000000000000000000001", 0, L"0.99999999999999999999999999999999999999", 0},
        {kSub, L"10", L"0.000000000000000000000000000000000000001", 1, L"10", 9},
        {kIdiv, L"7.5", L"2", 0, L"3", 0},
        {kIdiv, L"-7.5", L"2", 0, L"-3", 0},
        {kIdiv, L"1", L"3", 0, L"0", 0},
        {kIdiv, L"1e40", L"3", 1, L"3333333333333333333333333333333333333300", 9},
        {kIdiv, L"1", L"0", -1, nullptr, 13},
        {kMod, L"7.5", L"2", 0, L"1.5", 0},
        {kMod, L"-7.5", L"2", 0, L"-1.5", 0},
        {kMod, L"7.5", L"-2", 0, L"1.5", 0},
        {kMod, L"1.25", L"10", 0, L"1.25", 0},
        {kMod, L"1e40", L"7", 0, L"4", 0},
        {kMod, L"1e100", L"0.3", 0, L"0.1", 0},
        {kMod, L"123.456", L"0.01", 0, L"0.006", 0},
        {kMod, L"1", L"0", -1, nullptr, 13},
    };
    // Integer division drops the fraction towards zero and the remainder takes the sign of the
    // dividend: -7.5 by 2 gives -3 and -1.5. The remainder must be exact even where the quotient
    // is not. 1e40 divided by 7 has a 40-digit quotient, so subtracting a quotient cut to 38
    // digits times 7 would not give the right answer, 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " " << testing::PrintToString(std::wstring(c.a)) << " "
                                        << testing::PrintToString(std::wstring(c.b)));
        DecimalNumber a = D(c.a), b = D(c.b), out;
        ReportDecimalStatus(0);
        int r = RunDecimalOp(c.op, &out, &a, &b);
        ASSERT_EQ(r, c.result);
        // The status is compared only for results other than 0, so these rows say nothing about
        // what an exact operation leaves there. It is reset above because a status left by the row
        // before could otherwise satisfy this check.
        if (r != 0) EXPECT_EQ(CurrentDecimalStatus(), c.status);
        if (c.value) EXPECT_EQ(Plain(out), c.value);
    }
}

// Products of short operands: what a stored number holds after its digits is not its own, the
// result may be written over an operand, and a product may begin or end with a zero digit.
TEST(Decimal, ShortProductsReadOnlyTheirOperandsDigits) {
    // Rows such as 2 x 3, whose base-100 product is 06, begin with a zero digit, and 0.5 x 0.2
    // ends with one: 50 x 20 is 1000, or the pair 10 and 0. Both kinds of zero must go before the
    // result is stored, or the exponent and count would differ from those of a parsed number.
    struct Case {
        const wchar_t *a, *b;
        int result;
        const wchar_t* value;
        int status;
    } cases[] = {
        {L"2", L"3", 0, L"6", 0},
        {L"0.5", L"0.2", 0, L"0.1", 0},
        {L"-25", L"4", 0, L"-100", 0},
        {L"99.99", L"99.99", 0, L"9998.0001", 0},
        {L"123456789012", L"987654321098", 0, L"121932631136585886175176", 0},
        {L"-0.000012", L"-0.5", 0, L"0.000006", 0},
        {L"1e-70", L"1e-70", 1, L"0", 8},
        {L"1e120", L"-1e10", -1, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.a)) + " * " + testing::PrintToString(std::wstring(c.b)));
        // Both operands are parsed anew on each pass, since the second pass writes the product
        // over the first operand and the row could not otherwise be repeated.
        for (bool overOperand : {false, true}) {
            DecimalNumber a = D(c.a), b = D(c.b), out;
            // Everything after the counted digits is filled with non-zero values that are valid
            // base-100 digits, 99 here and 90 in the other operand. A multiplication that reads
            // past the count would then produce a wrong product instead of happening to add zeros.
            for (int k = a.count(); k < kDecimalStoredMax; ++k) a.digits[k] = 0x63;
            for (int k = b.count(); k < kDecimalStoredMax; ++k) b.digits[k] = 0x5A;
            // Writing over an operand shows that the multiplication has finished reading its
            // digits before it stores the result.
            DecimalNumber* target = overOperand ? &a : &out;
            ReportDecimalStatus(0);
            ASSERT_EQ(DecimalMultiply(target, &a, &b), c.result);
            if (c.result != 0) EXPECT_EQ(CurrentDecimalStatus(), c.status);
            // Rows that fail have no product to compare, only the code and status checked above.
            if (!c.value) continue;
            EXPECT_EQ(Plain(*target), c.value);
            DecimalNumber clean = D(c.value);
            // Equal text is not enough, since a spare zero digit would not show in it. The product
            // must match the parsed value in exponent, sign and count, and then digit by digit.
            ASSERT_EQ(target->exponent, clean.exponent);
            ASSERT_EQ(target->signAndCount, clean.signAndCount);
            // Only the counted digits are compared, because the bytes after them carry no meaning
            // and may differ between equal numbers.
            EXPECT_EQ(std::memcmp(target->digits, clean.digits, static_cast<size_t>(clean.count())), 0);
        }
    }
}

// Operands of up to 38 digits far apart or close together, exact results from an independent
// decimal implementation, rounded half up to 38 significant digits.
TEST(Decimal, ArithmeticAgreesWithAnIndependentImplementation) {
    // The exponents are written with integer mantissas, so a row can place its operands many
    // digits apart or let them overlap. In the first tie row, the 38-digit mantissa times 5 has 39
    // digits and ends in 605, so the last 5 is exactly half a unit and the kept digits become 61
    // at the end.
    struct Case {
        Op op;
        const wchar_t *a, *b, *value;
    } cases[] = {
        {kAdd, L"87789328792174218096792908100e-8", L"75e8", L"877893287929242180967.929081"},
        {kSub, L"8347017468145e-6", L"19e-14", L"8347017.46814499999981"},
        {kMul, L"6100330766619345145e-30", L"23100772e13", L"1409223501.6425870298395194"},
        {kIdiv, L"-83266166304940326991023740954e-6", L"393095e1", L"-21182199291504681"},
        {kMod, L"979262243e22", L"-2836791601108e-2", L"20911452791.2"},
        {kAdd, L"-46974821237899143301467300e-9", L"9215275892900754009171452117850255e-15", L"9168301071662854865.869984817850255"},
        {kSub, L"60790e19", L"9091111465697778188049170e-6", L"607890908888534302221811.95083"},
        {kMul, L"79740542e13", L"2577356436336395322750142177436687e13", L"20551979916065265736236126780586159206000000000000000000000000000000"},
        {kIdiv, L"51049049549026730432017185133e22", L"78023458889e-5", L"654278216781591450524820184417292246300000000"},
        {kMod, L"166277306898575e11", L"-1336148e0", L"1226276"},
        {kAdd, L"-58e-15", L"8647031602852728877913e8", L"864703160285272887791300000000"},
        {kSub, L"-8288844693428849736e14", L"-9e4", L"-828884469342884973599999999910000"},
        {kMul, L"868e21", L"-71218766e-13", L"-6181788888800000000"},
        {kIdiv, L"-25678513690420032304553971791894e15", L"6066892838383899235259533312321461e3", L"-4232564242"},
        {kMod, L"-823601395518583171008989723e-19", L"241902711567e3", L"-82360139.5518583171008989723"},
        {kAdd, L"3950032675563921805169938954e-3", L"62585626321e1", L"3950032675564547661433148.954"},
        {kSub, L"-590344e1", L"-92816873169019134768036014e-4", L"9281687316901907573363.6014"},
        {kMul, L"8886891718906267278990e-3", L"486945847484400390266056095e-26", L"43274350195649120506.665488053370339494"},
        {kIdiv, L"-674308172391096e-1", L"5821e1", L"-1158406068"},
        {kMod, L"-794965824237184895449993433e30", L"4460901384e-8", L"-22.20042488"},
        {kAdd, L"83577535572e-16", L"-93764625295482659175181699774e-20", L"-937646252.95481823399825979774"},
        {kSub, L"91475423555157e16", L"784753683155056963e16", L"-7846622077315018060000000000000000"},
        {kMul, L"-8299221740380829406198481e-9", L"-5102163e15", L"42343982092566673705617860414403000000"},
        {kIdiv, L"5765552778190650617808501662326253e-6", L"4074142207097051325e-4", L"14151574699938"},
        {kMod, L"9837246248874765817360326884030e25", L"736926252482948802920322e-8", L"2662223222648426.75652398"},
        {kAdd, L"1771988403631730868724546184715121e5", L"70673491e9", L"177198840363173086872525291962512100000"},
        {kSub, L"92468456814336e-13", L"-975761129122236079e-15", L"985.007974803669679"},
        {kMul, L"216e-4", L"6823267569069539804535e-11", L"1473825794.91902059777956"},
        {kIdiv, L"8638541e9", L"-84835988293839031e-6", L"-101826"},
        {kMod, L"6551547172398881842592104539522981706e-19", L"-469902367e-9", L"0.3869954189522981706"},
        {kAdd, L"1962582439500267917569964e11", L"661918588660504966954913173860e10", L"6619382144848999696340888735000000000000"},
        {kSub, L"-3846315869236911182189704340521778e5", L"30407545727334035570283833014546257612e-6", L"-384631617331236845553006004336010814550"},
        {kMul, L"34238445e21", L"98342342e10", L"33670888677381900000000000000000000000000000000"},
        {kIdiv, L"178180099484691243324802209796e-30", L"-2185570848882921963784347839974e-9", L"0"},
        {kMod, L"9725e-21", L"68740112989392046059849718264327e9", L"0.000000000000000009725"},
        {kAdd, L"5675e-7", L"-279e-12", L"0.000567499721"},
        {kSub, L"-800368216847610934418367135459e-7", L"90599276366036532827363974e10", L"-905992763660445365095324501093441836.71"},
        {kMul, L"-738661045490e3", L"86934150252310567e-25", L"-6421487.031415647070839469283"},
        {kIdiv, L"5480469370328920346678288e-14", L"62348762685314559320079041385e-7", L"0"},
        {kMod, L"341616707654743263725381e17", L"-2794840615164067947541005559e-1", L"28242254887224659148232074.9"},
        {kAdd, L"769550931098e6", L"-41776e4", L"769550930680240000"},
        {kSub, L"-844757029e-8", L"33808603878198545e-14", L"-346.53360907198545"},
        {kMul, L"-362322597945645873355e15", L"211141787029670546864455253929629e17", L"-7650144081147650819174785018163587993500000000000000000000000000000000000000000000000"},
        {kIdiv, L"23694320792e-13", L"466202103458165087251474369e3", L"0"},
        {kMod, L"-6384272184761250499246453173584802104e12", L"-572367065868e-9", L"-22.845784556"},
        {kAdd, L"-43437902028114508e-1", L"31508437648176649009235658457e2", L"3150843764817660557133363034249.2"},
        {kSub, L"59145e-7", L"-2843251225526e-19", L"0.0059147843251225526"},
        {kMul, L"61583025191956737624165258026039e9", L"68911767668369890808774909052e4", L"42437951243434928004587690399793096635000000000000000000000000000000000000"},
        {kIdiv, L"-95378602713221184e-14", L"548e1", L"0"},
        {kMod, L"-6374311877317081252150534162960977e-26", L"-85386605549332e-6", L"-63743118.77317081252150534162960977"},
        {kAdd, L"-70241459954301354632146596472811586379e-13", L"1737636937156549744e-20", L"-7024145995430135463214659.6299047892663"},
        {kSub, L"-652946645191817e-7", L"-50950271527857903066381e-17", L"-64785161.80390312096933619"},
        {kMul, L"638937528611029471672055015688e4", L"4891193e-22", L"3125166767379567074.636053788348035784"},
        {kIdiv, L"844533967039728172182298269916032e21", L"2489061748066413481657382e8", L"3392981181345904492350"},
        {kMod, L"6449435e-25", L"-6565710480286856315055738870569e-7", L"0.0000000000000000006449435"},
        {kAdd, L"53595439905271850134946561491163450522e-2", L"7069e-15", L"535954399052718501349465614911634505.22"},
        {kSub, L"939807651217267617511e2", L"116481316582124760663776687182953052e2", L"-11648131658212382085612546991533554100"},
        {kMul, L"-6799759276517345690414633691826876e1", L"-914820592875e1", L"622055981275087924972644139853301274420000000000"},
        {kIdiv, L"-41323389512392555149413e-8", L"44448247140448262829182894406583775e1", L"0"},
        {kMod, L"495318191401913545201206928816821e3", L"-31627317088124453428260979999521e6", L"495318191401913545201206928816821000"},
        // Exact ties one and two digits past the 38th, at either place within the base-100
        // digits, of both signs: half a unit goes away from zero.
        {kMul, L"52466428209212697698818387328271769721e-20", L"5", L"2623321410460634884.9409193664135884861"},
        {kMul, L"43313437493782418923532766753497195131e5", L"5e1", L"216567187468912094617663833767485975660000000"},
        {kMul, L"-93530301852658012075844171291436447833e-1", L"5", L"-46765150926329006037922085645718223917"},
        {kMul, L"76258976178658795901863672390573549233", L"5e1", L"3812948808932939795093183619528677461700"},
        {kMul, L"51276659470899896468292369847904538689e-7", L"5", L"25638329735449948234146184923952.269345"},
        {kMul, L"-25004220150870243475330827884753668011", L"5e1", L"-1250211007543512173766541394237683400600"},
        {kMul, L"63685438271285739890331607951923360293e-15", L"50", L"3184271913564286994516580.3975961680147"},
        {kMul, L"77970184167955920717906251323035855133e-14", L"50", L"38985092083977960358953125.661517927567"},
        {kMul, L"27430948395151973686721844844518755631e-13", L"50", L"137154741975759868433609224.22259377816"},
        {kMul, L"89728422830623402161717832756186267739e-12", L"50", L"4486421141531170108085891637.809313387"},
        {kAdd, L"47982995032455283633300829778714010908e-9", L"5e-10", L"47982995032455283633300829778.714010909"},
        {kAdd, L"82107425162309548295783326358532937039e-8", L"-5e-9", L"821074251623095482957833263585.32937039"},
        {kAdd, L"-96303718909896719805699945157924060578e-7", L"5e-8", L"-9630371890989671980569994515792.4060578"},
        {kAdd, L"-89896618332974797794910313410194906281e-6", L"-5e-7", L"-89896618332974797794910313410194.906282"},
    };
    // No status or exactness is recorded in these rows, so any result that is not a failure is let
    // through and the digits decide. The exact return codes are covered by the smaller tables
    // above.
    for (const auto& c : cases) {
        DecimalNumber a = D(c.a), b = D(c.b), out;
        // A tie can also come from a borrow: a mantissa ending in 039 less half a unit is 038.5,
        // which must round back up to 039. The sum has to keep that half until it rounds, and
        // cannot drop the smaller operand as too small to matter.
        ASSERT_GE(RunDecimalOp(c.op, &out, &a, &b), 0);
        EXPECT_EQ(Plain(out), c.value) << "op " << c.op << " " << testing::PrintToString(std::wstring(c.a)) << " "
                                       << testing::PrintToString(std::wstring(c.b));
    }
}

// The sign is looked at before the magnitude, since a larger magnitude means a smaller number when
// both are negative: -12.5 comes before -12.4. Zero needs care of its own, because the sign bit
// can be set on a number without digits.
TEST(Decimal, CompareIgnoresTheSignOfZero) {
    DecimalNumber minusZero = D(L"0");
    // 0x80 is the sign bit with a digit count of 0, a form set by hand here to stand for minus
    // zero.
    minusZero.signAndCount = 0x80;
    DecimalNumber zero = D(L"0");
    EXPECT_EQ(DecimalCompare(&minusZero, &zero), 0);
    // The list must stay in strictly rising order, as the expected answer is taken from the
    // indexes alone. It mixes signs, exponents and numbers that differ only in a late digit, such
    // as 1 and 1.00000001.
    const wchar_t* ordered[] = {L"-1e100", L"-12.5", L"-12.4", L"-0.001", L"0", L"1e-100", L"1", L"1.00000001", L"1.1", L"10", L"1e100"};
    for (size_t i = 0; i < std::size(ordered); ++i)
        for (size_t j = 0; j < std::size(ordered); ++j) {
            DecimalNumber a = D(ordered[i]), b = D(ordered[j]);
            // Each pair is compared in both directions and each number with itself, so the answers
            // 1, 0 and -1 are also shown to be consistent with one another.
            EXPECT_EQ(DecimalCompare(&a, &b), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
        }
    DecimalNumber a = D(L"-3.5"), n;
    DecimalNegate(&n, &a);
    EXPECT_EQ(Plain(n), L"3.5");
    // Output and input may be the same number, for negation as well as for the absolute value
    // below.
    DecimalNegate(&n, &n);
    EXPECT_EQ(Plain(n), L"-3.5");
    DecimalAbsolute(&n, &n);
    EXPECT_EQ(Plain(n), L"3.5");
    // Negating zero must not set the sign bit, so that the minus zero built above does not arise
    // from ordinary use.
    DecimalNegate(&n, &zero);
    EXPECT_FALSE(n.negative());
}

// The value form switches to an exponent below 0.0001 and for integers longer than 38 digits: 38
// digits are written out in full, while 1e38, which needs 39, becomes 1e+38. The exponent has a
// sign and at least two digits.
TEST(Decimal, TextForms) {
    EXPECT_EQ(ValueText(D(L"0.0001")), L"0.0001");
    EXPECT_EQ(ValueText(D(L"0.00001")), L"1e-05");
    EXPECT_EQ(ValueText(D(L"1200")), L"1200");
    EXPECT_EQ(ValueText(D(L"-12.5")), L"-12.5");
    EXPECT_EQ(ValueText(D(L"0")), L"0");
    EXPECT_EQ(ValueText(D(L"-0.00000015")), L"-1.5e-07");
    EXPECT_EQ(ValueText(D(L"2e40")), L"2e+40");
    EXPECT_EQ(ValueText(D(L"12345678901234567890123456789012345678")), L"12345678901234567890123456789012345678");
    EXPECT_EQ(ValueText(D(L"1e38")), L"1e+38");
    EXPECT_EQ(ValueText(D(L"1e-128")), L"1e-128");
    // Seven characters and the terminator fit in this buffer, and DecimalToText has to choose its
    // form to suit. 1234567 fits exactly, and the returned 7 leaves out the terminator.
    wchar_t small[8];
    DecimalNumber d = D(L"123456.789");
    // Neither form fits: the plain text has 10 characters and the form with an exponent is longer
    // still. The call fails with status 6 rather than cutting digits off.
    EXPECT_EQ(DecimalToText(&d, small, 8), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 6);
    d = D(L"1234567");
    EXPECT_EQ(DecimalToText(&d, small, 8), 7);
    EXPECT_EQ(std::wstring(small), L"1234567");
    // Plain text would take 21 characters, so the writer falls back to the exponent form, which
    // takes five. With a larger buffer the plain form is preferred, as the test of the smallest
    // exponents shows.
    d = D(L"1e20");
    EXPECT_EQ(DecimalToText(&d, small, 8), 5);
    EXPECT_EQ(std::wstring(small), L"1e+20");
}

// Writes the text with values live in the caller's registers across the call: a writer that
// runs past its own buffers clobbers the registers it saved, which this answers as -2.
__attribute__((noinline)) int TextKeepingRegisters(const DecimalNumber* d, wchar_t* buf, int size, bool plain) {
    uint32_t a = 0x1234567u, b = 0x2345678u, c = 0x3456789u;
    // The empty assembly tells the compiler that the three values may have changed. Without it
    // they would be known constants, nothing would be kept across the call, and the comparison at
    // the end could be worked out in advance.
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c));
    int n = plain ? DecimalToPlainText(d, buf, size) : DecimalToText(d, buf, size);
    // Reading the values again after the call forces them to be kept alive across it, either in
    // registers that the callee must restore or on the stack.
    asm volatile("" : "+r"(a), "+r"(b), "+r"(c));
    // -2 differs from both a length and the -1 of a failed write, so the caller can tell damaged
    // registers from a refused buffer.
    return a == 0x1234567u && b == 0x2345678u && c == 0x3456789u ? n : -2;
}

TEST(Decimal, PlainTextOfTheSmallestExponentsIsWrittenWhole) {
    // 38 digits from 10^-128 down: "-0.", 127 zeros, the digits. The longest plain text.
    const std::wstring digits = L"12345678901234567890123456789012345678";
    const std::wstring expected = L"-0." + std::wstring(127, L'0') + digits;
    // 0.1234... times 10^-127 begins at 10^-128, which is 100^-64, hence the exponent -64. The
    // first digit stands alone in its pair, so the 38 decimal digits spread over 20 base-100
    // digits, one more than if the pairs were full.
    DecimalNumber d = D((L"-0." + digits + L"e-127").c_str());
    ASSERT_EQ(d.exponent, -64);
    wchar_t buf[200];
    // The first pass asks for plain text directly. The second goes through DecimalToText, which
    // must choose the same plain form because 200 characters are enough for it.
    for (int form = 0; form < 2; ++form) {
        // The buffer is filled with a visible character so that a missing terminator or a gap in
        // the text cannot be covered up by zeros already there.
        std::fill(std::begin(buf), std::end(buf), L'#');
        int n = TextKeepingRegisters(&d, buf, 200, form == 0);
        EXPECT_EQ(n, static_cast<int>(expected.size()));
        EXPECT_EQ(std::wstring(buf), expected);
    }
    d = D((L"0." + digits + L"e-127").c_str());
    // Without the minus sign the text has 167 characters, so 168 is the smallest buffer that holds
    // it with its terminator. A size check off by one in either direction would refuse the text,
    // change its form or write past the end.
    wchar_t exact[168];
    EXPECT_EQ(TextKeepingRegisters(&d, exact, 168, false), 167);
    EXPECT_EQ(std::wstring(exact), expected.substr(1));
}

// The last argument of DecimalToInt32 chooses between rounding half away from zero, when true, and
// dropping the fraction, when false: 2.5 becomes 3 or 2. Other conversions are checked in both
// directions where there is one.
TEST(Decimal, ConversionsToAndFromOtherNumbers) {
    DecimalNumber d;
    int32_t i = 0;
    d = D(L"1e20");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    d = D(L"2.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(DecimalToInt32(&d, &i, false), 0);
    EXPECT_EQ(i, 2);
    d = D(L"-2.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, -3);
    // The minimum has no positive counterpart in 32 bits, so a conversion that builds the
    // magnitude first must not refuse it or overflow on it.
    d = D(L"-2147483648");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, INT32_MIN);
    // The integer part fits but rounding takes it to 2147483648, so the range has to be checked
    // after rounding.
    d = D(L"2147483647.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), -1);
    d = D(L"0.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 1);
    // Its first base-100 digit is 50 hundredths of a hundredth... that is, 0.005 lies two pairs
    // after the point, so rounding must look at the position and not just see a leading digit of
    // 50.
    d = D(L"0.005");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 0);

    // 99 and 100 lie on either side of the step from one base-100 digit to two, and the extremes
    // test the sign handling. No rounding is involved, so the value must return unchanged.
    for (int32_t v : {0, 1, -1, 99, 100, -12345678, INT32_MAX, INT32_MIN}) {
        ASSERT_EQ(DecimalFromInt32(&d, v, 0, 0), 0);
        ASSERT_EQ(DecimalToInt32(&d, &i, false), 0);
        EXPECT_EQ(i, v);
    }

    // 1.5 and -123456789.125 have finite binary fractions and must convert exactly. 1e-100 has
    // none, so it is compared with the tolerance of a few units in the last place that
    // EXPECT_DOUBLE_EQ allows.
    double r = 0;
    d = D(L"1.5");
    DecimalToReal(&d, &r);
    EXPECT_EQ(r, 1.5);
    d = D(L"-123456789.125");
    DecimalToReal(&d, &r);
    EXPECT_EQ(r, -123456789.125);
    d = D(L"1e-100");
    DecimalToReal(&d, &r);
    EXPECT_DOUBLE_EQ(r, 1e-100);

    // A real is taken to 15 significant digits. This gives 0.1 rather than the long tail of its
    // binary value, and one third becomes 15 threes.
    EXPECT_EQ(DecimalFromReal(&d, 0.1, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"0.1");
    EXPECT_EQ(DecimalFromReal(&d, 1.0 / 3.0, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"0.333333333333333");
    EXPECT_EQ(DecimalFromReal(&d, -2.5e-7, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"-0.00000025");
    // A double reaches far beyond the decimal exponents, so both ends are tested: too large fails
    // with status 2, and too small gives result 1 with status 8, as in parsing.
    EXPECT_EQ(DecimalFromReal(&d, 1e130, 0, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    EXPECT_EQ(DecimalFromReal(&d, 1e-200, 0, 0), 1);
    EXPECT_EQ(CurrentDecimalStatus(), 8);

    // The smallest amount is tested in both directions because its magnitude does not fit in a
    // positive 64-bit integer, so simply negating it would overflow.
    int64_t cy = 0;
    EXPECT_EQ(CurrencyToDecimal(&d, INT64_MIN, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"-922337203685477.5808");
    EXPECT_EQ(DecimalToCurrency(&d, &cy), 0);
    EXPECT_EQ(cy, INT64_MIN);
    EXPECT_EQ(CurrencyToDecimal(&d, 15000, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"1.5");
    struct CyCase {
        const wchar_t* text;
        int result;
        int64_t amount;
    } cyCases[] = {
        {L"0.00005", 0, 1},       {L"-0.00005", 0, -1},  {L"0.000049", 0, 0},
        {L"0.00001", 0, 0},       {L"1.23456", 0, 12346}, {L"-1.23455", 0, -12346},
        {L"922337203685477.5807", 0, INT64_MAX}, {L"922337203685477.58075", -1, 0},
        {L"1e15", -1, 0},         {L"999999999999999", -1, 0}, {L"1e14", 0, 1000000000000000000},
    };
    // Amounts are rounded half away from zero at the fourth place: -1.23455 is -12345.5 units and
    // becomes -12346. The range is checked after that, so 922337203685477.58075 fails although its
    // first four places still fit. 999999999999999 shows that counting 15 integer digits is not a
    // sufficient range check.
    for (const auto& c : cyCases) {
        d = D(c.text);
        cy = 0;
        EXPECT_EQ(DecimalToCurrency(&d, &cy), c.result) << testing::PrintToString(std::wstring(c.text));
        if (c.result == 0) EXPECT_EQ(cy, c.amount) << testing::PrintToString(std::wstring(c.text));
    }
}

// The first byte is the number of bytes that follow, the next holds sign and exponent, and the
// digits come after. Zero has no digits and is the single byte 128.
TEST(Decimal, ExternalFormRoundTrips) {
    uint8_t bytes[24];
    DecimalNumber d = D(L"0");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 128);
    d = D(L"123.45");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    // For a positive number the exponent byte is 193 plus the exponent, here 194, and each digit
    // is stored plus 1: 1, 23, 45 become 2, 24, 46. The length 4 counts the exponent byte and
    // three digits.
    const uint8_t positive[] = {4, 194, 2, 24, 46};
    EXPECT_EQ(0, memcmp(bytes, positive, sizeof positive));
    d = D(L"-123.45");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    // A negative number is stored in complement: the exponent byte is 62 minus the exponent, here
    // 61, and each digit d becomes 101 - d, giving 100, 78 and 56. The closing 102 is larger than
    // any such digit, which keeps byte order in line with numeric order when one number is a
    // prefix of another.
    const uint8_t negative[] = {5, 61, 100, 78, 56, 102};
    EXPECT_EQ(0, memcmp(bytes, negative, sizeof negative));
    // The round trip is judged by comparison rather than by bytes, and covers both signs, the
    // smallest exponent and a full 38 digits.
    for (const wchar_t* t : {L"123.45", L"-123.45", L"1e-128", L"-99999999999999999999999999999999999999", L"0.5"}) {
        DecimalNumber a = D(t), back;
        ASSERT_EQ(DecimalToExternalForm(bytes, &a, 0, 0), 0);
        ASSERT_EQ(DecimalFromExternalForm(&back, bytes), 0);
        EXPECT_EQ(DecimalCompare(&a, &back), 0) << testing::PrintToString(std::wstring(t));
    }
    // Each of these arrays is one byte long, so the length must be refused before anything after
    // it is read. Zero is too short, since even the number 0 takes one byte, and 22 is too long.
    uint8_t bad[] = {0};
    EXPECT_EQ(DecimalFromExternalForm(&d, bad), -1);
    uint8_t tooLong[] = {22};
    EXPECT_EQ(DecimalFromExternalForm(&d, tooLong), -1);
}

// The bounds are raw bytes inside the range, copied at their own size, since a number occupies
// only as many bytes as its digits need.
TEST(Decimal, RangeTest) {
    DecimalRange range{};
    DecimalNumber lo = D(L"1.5"), hi = D(L"10");
    memcpy(range.lower, &lo, lo.byteSize());
    memcpy(range.upper, &hi, hi.byteSize());
    // Bit 4 makes the lower bound apply, bit 8 the upper one, and bit 1 includes the lower bound
    // itself. Here that means 1.5 <= v < 10, so 1.5 is inside and 10 is not.
    range.flags = 4 | 8 | 1;
    DecimalNumber v = D(L"1.5");
    EXPECT_TRUE(DecimalInRange(range, &v));
    v = D(L"10");
    EXPECT_FALSE(DecimalInRange(range, &v));
    // With bit 4 alone the upper bound is ignored and the lower one is exclusive, so both answers
    // turn round: 10 is inside and 1.5 is outside.
    range.flags = 4;
    EXPECT_TRUE(DecimalInRange(range, &v));
    v = D(L"1.5");
    EXPECT_FALSE(DecimalInRange(range, &v));
}

}  // namespace

namespace {

struct MathCase {
    const wchar_t* a;
    const wchar_t* b;  // the exponent of a power, or null
    int result;
    const wchar_t* value;  // exactly rounded to 38 digits, or the status when the result is -1
};

// The returned length is not checked here, so a failed conversion would show up only in the
// comparison of the text.
std::wstring PlainOf(const DecimalNumber& d) {
    wchar_t buf[200];
    DecimalToPlainText(&d, buf, 200);
    return buf;
}

TEST(DecimalMath, SquareRootLogarithmAndPowerAreRoundedTo38Digits) {
    // Expected values from an independent 80-digit computation, rounded half up.
    const MathCase roots[] = {
        {L"2", nullptr, 1, L"1.4142135623730950488016887242096980786"},
        {L"16", nullptr, 0, L"4"},
        {L"0.0004", nullptr, 0, L"0.02"},
        {L"1e-127", nullptr, 1, L"0.00000000000000000000000000000000000000000000000000000000000000031622776601683793319988935444327185337"},
        {L"98765432109876543210987654321", nullptr, 1, L"314269680545032.12482019843154290232013"},
        // Just below a rounding midpoint: 10^14 - 0.5e-24 - 1.25e-63.
        {L"99999999999999999999999999999999999999e-10", nullptr, 1, L"99999999999999.999999999999999999999999"},
    };
    // Result 0 is expected only where the root is exact, as for 16 and 0.0004. An odd power of ten
    // such as 1e-127 has to be split as 10 x 10^-128 first, which gives 3.16... x 10^-64. The last
    // row has its rounding midpoint at 10^14 - 0.5e-24 and lies only 1.25e-63 below it, so a
    // result carried to just a few extra digits would wrongly round up to 10^14.
    for (const auto& c : roots) {
        DecimalNumber a, out;
        DecimalParse(&a, c.a, 0, 0);
        ASSERT_EQ(DecimalSquareRoot(&out, &a), c.result) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a));
    }
    const MathCase logs[] = {
        {L"2", nullptr, 1, L"0.69314718055994530941723212145817656808"},
        {L"10", nullptr, 1, L"2.3025850929940456840179914546843642076"},
        {L"0.15", nullptr, 1, L"-1.897119984885881302039978339220015071"},
        {L"1e100", nullptr, 1, L"230.25850929940456840179914546843642076"},
        {L"1", nullptr, 0, L"0"},
    };
    // Only the logarithm of 1 is exact here. The row for 1e100 must equal 100 times the logarithm
    // of 10 in its digits, which tests that a large exponent does not cost precision, and 0.15
    // covers a negative result.
    for (const auto& c : logs) {
        DecimalNumber a, out;
        DecimalParse(&a, c.a, 0, 0);
        ASSERT_EQ(DecimalLn(&out, &a), c.result) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a));
    }
    // Integer exponents give exact results where these fit, including negative ones: 2 to the -2
    // is 0.25 with result 0. 1.0001 to the 10000 also has an integer exponent, but its exact value
    // has 40000 decimal places, so it is rounded, and small errors in the repeated multiplication
    // must not reach the 38th digit.
    const MathCase powers[] = {
        {L"2", L"10", 0, L"1024"},
        {L"-2", L"3", 0, L"-8"},
        {L"2", L"-2", 0, L"0.25"},
        {L"2", L"0.5", 1, L"1.4142135623730950488016887242096980786"},
        {L"10", L"2.5", 1, L"316.22776601683793319988935444327185337"},
        {L"1.0001", L"10000", 1, L"2.7181459268252248640376646749131465361"},
        {L"-1", L"1000000000000000000001", 0, L"-1"},
        {L"7", L"0", 0, L"1"},
        {L"0", L"5", 0, L"0"},
        {L"3", L"-1", 1, L"0.33333333333333333333333333333333333333"},
    };
    // A negative base is allowed only with an integer exponent, and whether that is odd decides
    // the sign. 10^21 + 1 does not fit in 64 bits, so the parity has to come from the decimal
    // digits and not from a converted integer.
    for (const auto& c : powers) {
        DecimalNumber a, b, out;
        DecimalParse(&a, c.a, 0, 0);
        DecimalParse(&b, c.b, 0, 0);
        ASSERT_EQ(DecimalPower(&out, &a, &b), c.result) << testing::PrintToString(std::wstring(c.a)) << " ^ "
                                                          << testing::PrintToString(std::wstring(c.b));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a)) << " ^ "
                                         << testing::PrintToString(std::wstring(c.b));
    }
}

// A root of a negative number has its own status, 7, while logarithms and powers outside their
// domain share 11. Range failures use the same codes as the basic arithmetic.
TEST(DecimalMath, DomainAndRange) {
    DecimalNumber a, b, out;
    DecimalParse(&a, L"-4", 0, 0);
    EXPECT_EQ(DecimalSquareRoot(&out, &a), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 7);
    EXPECT_EQ(DecimalLn(&out, &a), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    // The exponent 0.5 would make this the same square root as above, yet it is reported as a
    // power, with status 11 and not 7.
    DecimalParse(&b, L"0.5", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    // Zero to a negative power is a division by zero in substance, but is also reported as 11
    // rather than the 13 of DecimalDivide.
    DecimalParse(&a, L"0", 0, 0);
    DecimalParse(&b, L"-1", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    DecimalParse(&a, L"10", 0, 0);
    DecimalParse(&b, L"200", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    // Underflow is the milder case: 10 to the -200 gives a usable 0 with result 1, whereas 10 to
    // the 200 fails.
    DecimalParse(&b, L"-200", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), 1);
    EXPECT_EQ(CurrentDecimalStatus(), 8);
    EXPECT_EQ(PlainOf(out), L"0");
    // An exponent this large cannot be counted down in a loop or held in 64 bits, so the overflow
    // has to be recognised from its size.
    DecimalParse(&b, L"1e30", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    // A fractional exponent takes the case that needs a logarithm, and overflow there must give
    // the same status 2.
    DecimalParse(&b, L"300.5", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);

    // Currency arguments and results are scaled by 10000 on both sides, so 20000 and 100000 mean 2
    // and 10, and the answer 1024 is stored as 10240000.
    int64_t cy = 0;
    EXPECT_EQ(CurrencyPower(&cy, 20000, 100000), 0);  // 2 ^ 10
    EXPECT_EQ(cy, 10240000);
    EXPECT_EQ(CurrencyLn(&cy, 10000), 0);
    EXPECT_EQ(cy, 0);
    // The logarithm is about 7.90776, which rounds at the fourth place to 7.9078.
    EXPECT_EQ(CurrencyLn(&cy, 27182818), 0);  // ln 2718.2818
    EXPECT_EQ(cy, 79078);
    EXPECT_EQ(CurrencyLn(&cy, 0), -1);
    // 10^100 is a valid decimal but not a valid amount, so the failure must come from the smaller
    // range of currency.
    EXPECT_EQ(CurrencyPower(&cy, 100000, 1000000), -1);  // 10 ^ 100
}

}  // namespace

namespace {

// Quotients of operands of up to 38 digits, rounded half up to 38 significant digits by an
// independent decimal implementation (80-digit division, then rounding).
TEST(Decimal, QuotientsAreCorrectlyRounded) {
    // The operands vary in length and exponent, so the quotient may begin at different positions
    // within a base-100 pair. The 38 digits are counted from the first non-zero one, not from the
    // point, so a quotient near 1e-66 still carries all of them.
    struct Case {
        const wchar_t *a, *b, *quotient;
    } cases[] = {
        {L"-260181590830166131860e32", L"909960308246281e33", L"-28592.630741400196869221265104731708373"},
        {L"199351819093e23", L"5797543231948757491186252760e-31", L"34385568354958323627640808954787738846"},
        {L"5559797114710497465075291703423667127e11", L"-684656321e-18", L"-812056639832073859590539251506255665900000000000000000000"},
        {L"79244026859952e25", L"7866e11", L"1007424699465446224256292.9061784897025"},
        {L"6031372159010928159013962459571e-26", L"774121547280385280841485253888e2", L"0.00000000000000000000000000077912469691615200441646392550462014921"},
        {L"3633875004743e37", L"-55131373537990751163726516761e-20", L"-65913014161327126750176813212100317207000"},
        {L"29729975e-21", L"-1826330e-8", L"-0.0000000000016278533999879539842197193278323194603"},
        {L"395486205798682828807290222791805e26", L"-1803340187801759898347887838483e17", L"-219307598463.03518935368112340136294627"},
        {L"67513613e-2", L"-5242731672e-12", L"-128775640.684744164797301493479905107"},
        {L"8656355150587706589481131144e-35", L"-426462889751e-5", L"-0.000000000000020298026765334529468787844545461325584"},
        {L"-614014193141e18", L"649208312402344834782450400088387371e15", L"-0.00000000000000000000094578917338394553903340365229185686691"},
        {L"68433532650201462016849340722470455e30", L"-435e-17", L"-15731846586253209659045825453441483908000000000000000000000000000000000000000000"},
        {L"1748338014126906044319829e9", L"24920868288909310025167800837407e-32", L"7015558181433749851431228183417828.5253"},
        {L"818174143337761740931925449920707e-6", L"3748477e19", L"21.82684176367526707331872250838692621"},
        {L"341704718746331912845298415377602077e11", L"6565150556e-25", L"52048268479394170476248011177765605076000000000000000000000000"},
        {L"-445166915640e-5", L"2346853560688310679e-23", L"-189686703549.34144944377401925772979737"},
        {L"7082276544446347861e-19", L"38783e17", L"0.00000000000000000000018261291144177469151432328597581414537"},
        {L"-62833125815354930666836450749e6", L"-831436676402067970168773132281718e-35", L"7557175140175070888818405646586860374"},
        {L"-390424861e-28", L"9364390084745378383064003761436537e-36", L"-0.0000000000000000041692502925097423737757188796533550514"},
        {L"563048137343373441979237609e-22", L"-3092e13", L"-0.000000000001820983626595645025806072474126778784"},
        {L"2675e-26", L"-53287046557e-19", L"-0.0000000000000050199817269636259829689250833365529135"},
        {L"415618e-14", L"61073587355706360607e-32", L"6805.2003819482051862425829487625836394"},
        {L"4319e3", L"9045440910317764672720e-2", L"0.000000000000047747810668615316018883918587190237725"},
        {L"9355759183e10", L"6107885261149131e13", L"0.0000000015317509715694655132223961465388160703"},
        {L"-23267938144494544373233249351e10", L"-8831701073750431e-34", L"263459303594994582157233930172578066440000000000000000000"},
        {L"-31582794019953055203409305652941307871e12", L"-82812646446049566053663062e14", L"3813764609.0719345343311299102864977477"},
        {L"-695722e-39", L"6199582254e-20", L"-0.000000000000000000000011222078706208258657293717713128998191"},
        {L"16734e-24", L"750e37", L"0.0000000000000000000000000000000000000000000000000000000000022312"},
        {L"-1923969372930682651233080e1", L"-846493665787200977379727611256e6", L"0.000000000022728691905112813844936795554098512269"},
        {L"-88002158108620191327423159425e38", L"-248739498355032624562418057889e-27", L"35379245632719065392339093982968962224000000000000000000000000000"},
        {L"65465925517329048449500324966850273e38", L"1e32", L"65465925517329048449500324966850273000000"},
        {L"-8583694e35", L"-972203271124640085997987e-9", L"882911450202222001080047418.54396401198"},
        {L"1e-33", L"23201098326389869284140780e8", L"0.00000000000000000000000000000000000000000000000000000000000000000043101407783896139202191688918195583209"},
        {L"172314301540486844318024332536e2", L"8778006394369919220011925e-22", L"19630231945491249117913895726.597897545"},
        {L"2e-35", L"195e-15", L"0.0000000000000000000001025641025641025641025641025641025641"},
        {L"16133310014712134556405440559874906e-37", L"5708931e33", L"0.00000000000000000000000000000000000000000028259774053517435324416148241894859125"},
        {L"60834005717e-17", L"58492433721178155166160534468826372899e-36", L"0.000000010400320493926386222528258763005366598"},
        {L"827852774932573834492e-21", L"-985235341213622446431e-27", L"-840258.91104638690612989573928526638379"},
        {L"7006638470249603699639321e18", L"16362467709682506e22", L"42821.404415077431430866529973718220897"},
        {L"-483238e4", L"7837805856732681950446600166594134683e10", L"-0.000000000000000000000000000000000000061654755021125988175639508456337052997"},
    };
    // Exact and rounded quotients share the table: 16734 / 750 is 22.312 and ends early, while 2 /
    // 195 repeats without end. Both return codes are accepted and the text decides.
    for (const auto& c : cases) {
        DecimalNumber a, b, q;
        ASSERT_GE(DecimalParse(&a, c.a, 0, 0), 0);
        ASSERT_GE(DecimalParse(&b, c.b, 0, 0), 0);
        ASSERT_GE(DecimalDivide(&q, &a, &b), 0);
        wchar_t buf[200];
        DecimalToPlainText(&q, buf, 200);
        // Comparing the whole plain text catches a wrong last digit and a misplaced point alike,
        // which comparing rounded doubles would not do for 38 digits.
        EXPECT_EQ(std::wstring(buf), c.quotient) << testing::PrintToString(std::wstring(c.a)) << " / "
                                                 << testing::PrintToString(std::wstring(c.b));
    }
}

}  // namespace
