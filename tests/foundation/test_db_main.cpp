// Processes that load the embedded Firebird engine cannot run LeakSanitizer: the engine's
// own exit handlers crash it. The test environment's ASAN_OPTIONS may not reach the
// process, so the programs of these tests turn it off themselves.
extern "C" int __lsan_is_turned_off() { return 1; }
