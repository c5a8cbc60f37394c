#pragma once

// The historical sources in the spot oracle's stored form. Declared apart from the sources so that
// start-up code registers the reader without compiling their headers.

namespace corvane::spot {

// Makes the spot oracle's stored form read historical sources back. Called once by whoever
// sets up reading (idempotent).
void register_historical_reader();

}  // namespace corvane::spot
