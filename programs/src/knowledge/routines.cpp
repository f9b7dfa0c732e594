/*
 * Adapts the knowledge programs to one shared two-value signature: the information model entry
 * forwards its block, while the two decided routines ignore both arguments.
 */
#include "programs/knowledge/routines.hpp"

#include "programs/knowledge/information_model.hpp"
#include "programs/knowledge/measurement.hpp"

namespace programs::knowledge {

Value informationModelEntry(const Value& block, const Value&) { return information_model::f_pg_information_model(block); }

Value informationModelDecided(const Value&, const Value&) { return information_model::f_pg_information_model_decided(); }

Value measurementDecided(const Value&, const Value&) { return measurement::f_pg_measurement_decided(); }

}  // namespace programs::knowledge
