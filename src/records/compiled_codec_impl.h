#pragma once

// The definitions behind compiled_codec.h: include this only in the .cc that instantiates a
// record's entry points (`template struct CompiledCodec<T>;`), never in a header.

#include "records/compiled_codec.h"
#include "records/content_reader.h"
#include "records/content_writer.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/record.h"

namespace corvane::records {

template <class T, class Full>
void CompiledWriter<T, Full>::write(JsonWriter& w, const T& v) {
  Full::write(w, v);
}
template <class T, class Full>
void CompiledWriter<T, Full>::write(MsgpackWriter& w, const T& v) {
  Full::write(w, v);
}
template <class T, class Full>
void CompiledWriter<T, Full>::write(ContentWriter& w, const T& v) {
  Full::write(w, v);
}

template <class T, class Full>
Status CompiledReader<T, Full>::read(JsonReader& r, Token& t, T& out) {
  return Full::read(r, t, out);
}
template <class T, class Full>
Status CompiledReader<T, Full>::read(MsgpackReader& r, Token& t, T& out) {
  return Full::read(r, t, out);
}
template <class T, class Full>
Status CompiledReader<T, Full>::read(ContentReader& r, Token& t, T& out) {
  return Full::read(r, t, out);
}

}  // namespace corvane::records
