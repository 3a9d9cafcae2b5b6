#ifndef REGSECRET_LOG_LOG_H_
#define REGSECRET_LOG_LOG_H_

#include "log/logger.h"
#include "log/writer.h"

namespace regsecret::log {

// The process-wide writer every logger made by NewLogger() writes through.
// Made at start; lives until exit.
Writer& DefaultWriter();

// The process-wide logger, made at start: its threshold comes from
// ZOL_CLI_LOG_LEVEL, and an invalid value is reported then, once.
const LoggerImpl& DefaultLogger();

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_LOG_H_
