#pragma once

#include "Parameters.h"

#include <array>

namespace onyx
{

/** A factory setting of the Bus modules. Channel parameters and "bypass" are never touched. */
struct FactoryProgram
{
    const char* name;
    float values[10]; // in the order of kFactoryProgramIds
};

/** The parameters a factory program sets, in the column order of its values. */
inline constexpr std::array<const char*, 10> kFactoryProgramIds {
    ids::allsat, ids::mix, ids::eqLow, ids::eqLowMid, ids::eqHighMid, ids::eqAir, ids::push, ids::width, ids::space, ids::busout
};

inline constexpr std::array<FactoryProgram, 9> kFactoryPrograms { {
    { "Default", { 100.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
    { "Mix Bus Glue", { 100.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 45.0f, 0.0f, 15.0f, 0.0f } },
    { "Drum Bus Weight", { 140.0f, 100.0f, 2.0f, 0.0f, 0.0f, 0.0f, 70.0f, 0.0f, 25.0f, 0.0f } },
    { "Analog Touch Master", { 80.0f, 100.0f, 0.0f, 0.0f, 0.0f, 1.0f, 20.0f, 15.0f, 20.0f, 0.0f } },
    { "Push Forward Rock", { 130.0f, 100.0f, 1.0f, 0.0f, 1.5f, 0.0f, 100.0f, 0.0f, 10.0f, 0.0f } },
    { "Warm Low End", { 120.0f, 100.0f, 2.5f, 0.0f, 0.0f, 0.0f, 30.0f, 0.0f, 40.0f, 0.0f } },
    { "Open Air", { 90.0f, 100.0f, 0.0f, 0.0f, 0.0f, 3.0f, 15.0f, 25.0f, 35.0f, 0.0f } },
    { "Subtle Sum", { 60.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 0.0f, 10.0f, 0.0f } },
    { "Clean Console Off", { 0.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f } },
} };

} // namespace onyx
