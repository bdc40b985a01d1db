// The probe of the benchmark's LTTng-UST tracepoint (bench_trace_lttng.h).
#define LTTNG_UST_TRACEPOINT_CREATE_PROBES
#define LTTNG_UST_TRACEPOINT_DEFINE
#include "bench_trace_lttng.h"
