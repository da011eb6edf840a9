// The language through small programs: what they print, and that Free Pascal prints the
// same for the standard ones.

#include "platform/script/tests/ScriptSnippets.h"
#include "platform/script/tests/ScriptTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace scripttest;

TEST(ScriptLanguage, SnippetsPrintTheirExpectedText)
{
    for (const ScriptSnippet& s : ScriptSnippets) {
        // RunProgram registers handlers that write to a string local to that call, so each program
        // gets an engine of its own. This also keeps one snippet's globals out of the next.
        ScriptEngine engine;
        // FloatToStr and FormatFloat follow the engine's locale, and the expected texts use a
        // decimal point, as in 0.25, and commas between thousands.
        engine.SetLocale(QLocale::c());
        EXPECT_EQ(RunProgram(engine, QString::fromUtf8(s.Source)).toStdString(), s.Expected) << s.Name;
    }
}

TEST(ScriptLanguage, FreePascalPrintsTheSameForStandardSnippets)
{
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty())
        GTEST_SKIP() << "fpc (Debian package fp-compiler) is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // All programs compile at once.
    struct Job {
        const ScriptSnippet* Snippet;
        // QProcess can be neither copied nor moved, while the vector has to move its elements when
        // it grows.
        std::unique_ptr<QProcess> Compiler;
    };
    // Declared after dir, so the processes are destroyed before the folders they work in are
    // removed.
    std::vector<Job> jobs;
    for (const ScriptSnippet& s : ScriptSnippets) {
        if (!s.Standard)
            continue;
        // Each job uses the same file names, snippet.pas and snippet, so compilers running side by
        // side need separate folders.
        const QString folder = dir.filePath(QLatin1String(s.Name));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + QStringLiteral("/snippet.pas"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("program snippet;\n{$mode objfpc}{$H+}\nuses SysUtils, Math;\n");
        f.write(s.Source);
        f.write("\n");
        f.close();
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(folder);
        // Messages from either stream then show up in the readAll of the exit code check.
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(fpc, {QStringLiteral("-Mobjfpc"), QStringLiteral("-v0"), QStringLiteral("-osnippet"),
                       QStringLiteral("snippet.pas")});
        jobs.push_back(Job{&s, std::move(p)});
    }
    for (Job& j : jobs) {
        ASSERT_TRUE(j.Compiler->waitForFinished(120000)) << j.Snippet->Name;
        ASSERT_EQ(j.Compiler->exitCode(), 0) << j.Snippet->Name << ": " << j.Compiler->readAll().toStdString();
        QProcess run;
        run.setWorkingDirectory(j.Compiler->workingDirectory());
        run.start(j.Compiler->workingDirectory() + QStringLiteral("/snippet"), {});
        ASSERT_TRUE(run.waitForFinished(30000)) << j.Snippet->Name;
        EXPECT_EQ(run.readAllStandardOutput().toStdString(), j.Snippet->Expected)
            << j.Snippet->Name;
    }
}
