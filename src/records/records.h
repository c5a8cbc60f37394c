#pragma once

// The record framework in one include: describe a record once, read and write it as JSON,
// YAML (read only), MessagePack and buffered content.
#include "records/byte_leaves.h"
#include "records/codec.h"
#include "records/content.h"
#include "records/content_reader.h"
#include "records/content_writer.h"
#include "records/datetime.h"
#include "records/dynamic.h"
#include "records/error.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "records/yaml.h"
