#pragma once

// The whole library: values, text reader and writer, deterministic CBOR.
#include "velto/cbor.hpp"
#include "velto/document.hpp"
#include "velto/exception.hpp"
#include "velto/limits.hpp"
#include "velto/text.hpp"
#include "velto/value.hpp"
