#pragma once

// Codecs compiled once. A record codec is a template over the reader or writer: used directly,
// every file that reads or writes the record (or anything holding it) compiles the whole tree of
// codecs below it again, for every format. A record that is large or used in many places gets
// plain entry points instead: its header declares them, one .cc of its component defines them,
// and every other file calls them like any other codec.
//
//   // header, after the record's description
//   template <> struct Codec<Pool, void> : CompiledCodec<Pool> {};
//   template <> struct Codec<PoolForm, void> : CompiledReader<PoolForm, ValidatedForm<PoolForm>> {};
//
//   // the component's one .cc (a CompiledCodec is instantiated through its two halves)
//   #include "records/compiled_codec_impl.h"
//   template struct corvane::records::CompiledWriter<Pool>;
//   template struct corvane::records::CompiledReader<Pool>;
//   template struct corvane::records::CompiledReader<PoolForm, ValidatedForm<PoolForm>>;
//
// `Full` is the codec that does the work (by default the one the description gives). A compiled
// codec reads and writes the formats of this component: JSON, MessagePack and buffered content
// (YAML reaches records as buffered content, and so do Python objects). It answers only `read`
// and `write`, so it cannot stand in a flattened field.

#include "records/codec.h"

namespace corvane::records {

class JsonReader;
class JsonWriter;
class MsgpackReader;
class MsgpackWriter;
class ContentReader;
class ContentWriter;

template <class T, class D>
struct DescribedCodec;

template <class T, class Full = DescribedCodec<T, decltype(description<T>())>>
struct CompiledWriter {
  static void write(JsonWriter& w, const T& v);
  static void write(MsgpackWriter& w, const T& v);
  static void write(ContentWriter& w, const T& v);
};

template <class T, class Full = DescribedCodec<T, decltype(description<T>())>>
struct CompiledReader {
  static Status read(JsonReader& r, Token& t, T& out);
  static Status read(MsgpackReader& r, Token& t, T& out);
  static Status read(ContentReader& r, Token& t, T& out);
};

template <class T, class Full = DescribedCodec<T, decltype(description<T>())>>
struct CompiledCodec : CompiledWriter<T, Full>, CompiledReader<T, Full> {
  using CompiledWriter<T, Full>::write;
  using CompiledReader<T, Full>::read;
};

}  // namespace corvane::records
