#include "timing/demo_truth.h"

#include "timing/demo/circuit.h"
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
    truth.degradation_rate["SOFT"] = rng.uniform(0.08, 0.12);
    truth.degradation_rate["MEDIUM"] = rng.uniform(0.05, 0.07);
    truth.degradation_rate["HARD"] = rng.uniform(0.02, 0.04);
    truth.degradation_rate["INTERMEDIATE"] = rng.uniform(0.04, 0.06);
    truth.degradation_rate["WET"] = rng.uniform(0.02, 0.035);
    truth.abrasion = demo::circuit_for_venue(event.venue).abrasion;
    return truth;
}

}  // namespace tarvella::timing
