// The movie toolbox's movies, tracks, media, handles, compression sessions and pixel
// buffers, as the writer uses them. A movie's storage is a QuickTime file written by
// this layer.
#pragma once

#include <cstdint>

#include "platform/quicktime/QTTypes.h"

using Handle = char**;
using Movie = struct MovieRecord*;
using Track = struct TrackRecord*;
using Media = struct MediaRecord*;
using DataHandler = struct DataHandlerRecord*;
using ICMCompressionSessionRef = struct ICMCompressionSessionRecord*;
