// Work off the windows' thread, done one way throughout the program:
//
// - a task on the background pool, started with QtConcurrent::run;
// - its end and its result reach the window through a QFutureWatcher, on the
//   window's thread;
// - its progress, where it has any, is counters it shares with the window,
//   which reads them on a timer (a digest's bytes, a run's rows), so that
//   nothing is signalled per file or per slice;
// - the window stops a task by cancelling its future (the task looks at
//   QPromise::isCanceled between slices) and never waits for it, so that a
//   read stuck on dead storage cannot freeze a window. The pool is waited for
//   as the program ends: nothing reads on after main returns.
#pragma once

class QThreadPool;

// The pool the windows' tasks run on. Its tasks mostly wait on storage, so it
// has threads to spare beyond the cores: one stuck task holds up no other.
// Made with the application object and waited for when it goes.
QThreadPool *BackgroundPool();
