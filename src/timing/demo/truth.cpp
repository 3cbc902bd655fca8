/*
 * Builds the hidden facts of one demo round: tyre degradation per compound, circuit abrasion and
 * pit-lane loss. The values depend only on year and round, and an unknown round throws in the
 * calendar lookup.
 */
#include "timing/demo_truth.h"

#include "timing/demo/circuit.h"
#include "timing/demo/lap_trace.h"
#include "timing/demo/random.h"
#include "timing/demo/world.h"

namespace tarvella::timing {

DemoTruth demo_truth(int year, int round_number) {
    const demo::CalendarEvent event = demo::calendar_event(year, round_number);
    demo::Rng rng(demo::SeedMaker()
                      .add("tyres")
                      .add(static_cast<std::uint64_t>(year))
                      .add(static_cast<std::uint64_t>(round_number))
                      .seed());
    DemoTruth truth;
    // Draws come from one generator in this order, so reordering or adding a compound changes the
    // rates of every later compound in every round.
    truth.degradation_rate["SOFT"] = rng.uniform(0.08, 0.12);
    truth.degradation_rate["MEDIUM"] = rng.uniform(0.05, 0.07);
    truth.degradation_rate["HARD"] = rng.uniform(0.02, 0.04);
    truth.degradation_rate["INTERMEDIATE"] = rng.uniform(0.04, 0.06);
    truth.degradation_rate["WET"] = rng.uniform(0.02, 0.035);
    const demo::Circuit& circuit = demo::circuit_for_venue(event.venue);
    truth.abrasion = circuit.abrasion;

    // The race simulator's typical pace (its lap estimate) and box time.
    const double pace = circuit.lap_time_base / (circuit.lap_time_base + 4.0);
    const demo::LapPlan clean;
    demo::LapPlan in_lap;
    in_lap.pit_in = true;
    demo::LapPlan out_lap;
    out_lap.pit_out = true;
    out_lap.box_time = 2.6;
    const double clean_time = demo::plan_lap_time(circuit, clean, pace);
    // Pit loss is the extra time of an in lap plus an out lap (2.6 s box time) over two clean laps
    // at the same pace.
    truth.pit_lane_loss = demo::plan_lap_time(circuit, in_lap, pace) +
                          demo::plan_lap_time(circuit, out_lap, pace) - 2.0 * clean_time;
    return truth;
}

}  // namespace tarvella::timing
