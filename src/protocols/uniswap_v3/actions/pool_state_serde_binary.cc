// The MessagePack and buffered-content entry points of the pool state and the pool and state
// forms (the JSON ones are in pool_state_serde.cc).
#include "records/compiled_codec_impl.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"

namespace corvane::records {

using uniswap_v3::UniswapV3State;
using uniswap_v3::actions::state_serde::ProtocolForm;
using uniswap_v3::actions::state_serde::StateForm;

template void CompiledWriter<UniswapV3State>::write(MsgpackWriter&, const UniswapV3State&);
template void CompiledWriter<UniswapV3State>::write(ContentWriter&, const UniswapV3State&);
template Status CompiledReader<StateForm, ValidatedFormCodec<StateForm>>::read(MsgpackReader&, Token&, StateForm&);
template Status CompiledReader<StateForm, ValidatedFormCodec<StateForm>>::read(ContentReader&, Token&, StateForm&);
template Status CompiledReader<ProtocolForm, ValidatedFormCodec<ProtocolForm>>::read(MsgpackReader&, Token&,
                                                                                     ProtocolForm&);
template Status CompiledReader<ProtocolForm, ValidatedFormCodec<ProtocolForm>>::read(ContentReader&, Token&,
                                                                                     ProtocolForm&);

}  // namespace corvane::records
