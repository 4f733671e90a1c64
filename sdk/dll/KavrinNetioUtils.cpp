/*
 * Scales volts and milliamperes into output digits, and input digits back into volts and
 * milliamperes, by fixed factors per range type. The output conversions clamp their input first;
 * the input conversions clamp only the current's upper end.
 */
#include "KavrinNetioUtils.h"

namespace {

constexpr double kDigitsPerVolt = 3276.7;
constexpr double kMaxVolts = 10.0;
constexpr double kMinCurrent = 4.0;
constexpr double kMaxCurrent = 20.0;
constexpr int kZeroDigit = 4096;
constexpr double kDigitsPerVoltOfRange[] = {409.6, 819.2, 1638.4};
constexpr double kUnipolarDigitsPerVolt = 819.2;
constexpr int kCurrentRange = 3;
constexpr double kCurrentInputVolts = 5.0;

}  // namespace

int CKavrinNetioUtils::VoltToDigit(double volts, int* digit)
{
    if (volts < -kMaxVolts)
        volts = -kMaxVolts;
    else if (volts > kMaxVolts)
        volts = kMaxVolts;
    *digit = static_cast<int>(volts * kDigitsPerVolt);
    return 1;
}

int CKavrinNetioUtils::CurrentToDigit(double milliamperes, int* digit)
{
    if (milliamperes < kMinCurrent)
        milliamperes = kMinCurrent;
    else if (milliamperes > kMaxCurrent)
        milliamperes = kMaxCurrent;
    // Example: 12 mA gives 5 V and so digit 16383.
    const double volts = kMaxVolts * (milliamperes - kMinCurrent) / (kMaxCurrent - kMinCurrent) + 0.0;
    *digit = static_cast<int>(volts * kDigitsPerVolt);
    return 1;
}

int CKavrinNetioUtils::DigitToVolt(int digit, double* volts, int rangeType)
{
    if (rangeType >= 0 && rangeType < kCurrentRange) {
        *volts = (digit - kZeroDigit) / kDigitsPerVoltOfRange[rangeType];
        return 1;
    }
    if (rangeType == kCurrentRange) {
        *volts = digit / kUnipolarDigitsPerVolt;
        return 1;
    }
    return 0;
}

int CKavrinNetioUtils::DigitToCurrent(int digit, double* milliamperes, int rangeType)
{
    if (rangeType != kCurrentRange) return 0;
    const double volts = digit / kUnipolarDigitsPerVolt;
    // Four milliamperes per volt: digit 2048 gives 2.5 V, so 10 mA; a negative digit stays
    // negative.
    const double value = (volts - 0.0) * (kMaxCurrent - 0.0) / kCurrentInputVolts + 0.0;
    *milliamperes = value > kMaxCurrent ? kMaxCurrent : value;
    return 1;
}
