// The MessagePack and buffered-content entry points of the spot oracle's stored form (the JSON
// ones are in spot_json.cc).
#include "records/compiled_codec_impl.h"
#include "spot/spot_json.h"

namespace corvane::records {

using spot::json::SpotOracleWire;
template void CompiledWriter<SpotOracleWire>::write(MsgpackWriter&, const SpotOracleWire&);
template void CompiledWriter<SpotOracleWire>::write(ContentWriter&, const SpotOracleWire&);
template Status CompiledReader<SpotOracleWire>::read(MsgpackReader&, Token&, SpotOracleWire&);
template Status CompiledReader<SpotOracleWire>::read(ContentReader&, Token&, SpotOracleWire&);

}  // namespace corvane::records
