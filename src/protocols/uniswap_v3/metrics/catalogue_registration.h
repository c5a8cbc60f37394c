#pragma once

// The registration of the pool's metric catalogue (catalogue.h) with the field layer, declared
// apart so that start-up code registers it without compiling the field layer's headers.

namespace corvane::fields {
class ProtocolParserConfig;
}  // namespace corvane::fields

namespace corvane::uniswap_v3::metrics {

// Registers the catalogue with the field layer (the first call; later ones return it) and returns
// it. The Python module calls it at start-up.
const corvane::fields::ProtocolParserConfig& register_metric_catalogue();

}  // namespace corvane::uniswap_v3::metrics
