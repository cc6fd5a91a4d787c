// Linked into benchmarks that compare many small commits with SQLite at
// synchronous=OFF: our commits then write their rollback journal and pages as
// always but skip the disk syncs, as SQLite does at that setting.
extern "C" bool quv_skip_disk_syncs() { return true; }
