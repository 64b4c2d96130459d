// The shader packer, run as the build runs it: the source file it writes
// registers every shader, and a write that fails (a full disk) fails the
// step and leaves no pack cut short behind.
#include "test_helpers.h"

#include "ShaderResource.h"

#include <sys/wait.h>

#include <cstdlib>

namespace {

class ShaderPack : public lvtest::Sandbox {
protected:
    // The packer's exit status; -1 when it did not end by itself.
    int pack(const std::string& output, const std::string& args)
    {
        int status = std::system((std::string("'") + LUMIVANE_SHADERPACK + "' '" + output + "' " + args).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ShaderPack, WritesThePackWholeOrFailsTheStep)
{
    const std::string shader = tmpDir() + "/trace.frag", output = tmpDir() + "/ProgramShaders.cpp";
    lvtest::writeFile(shader, "void main() { gl_FragColor = vec4(1.0); }\n");
    const std::string args = "108='" + shader + "' 110='" + shader + "'";
    ASSERT_EQ(pack(output, args), 0);
    const std::string whole = lvtest::readFile(output);
    EXPECT_NE(whole.find("registerShaderResource(108, "), std::string::npos) << whole;
    EXPECT_NE(whole.find("registerShaderResource(110, "), std::string::npos) << whole;
    const std::size_t bytes = whole.size();
    ASSERT_GT(bytes, 200u);

    struct Case {
        const char* what;
        bool earlier; // a pack of an earlier build is there
    };
    for (const Case& c : {Case{"first build", false}, Case{"over an earlier pack", true}}) {
        SCOPED_TRACE(c.what);
        std::remove(output.c_str());
        if (c.earlier)
            lvtest::writeFile(output, "// the earlier pack\n");
        int status = 0;
        {
            // The disk fills up a little way into the pack.
            lvtest::FileSizeLimit full(bytes / 2);
            status = pack(output, args);
        }
        EXPECT_NE(status, 0);
        if (c.earlier)
            EXPECT_EQ(lvtest::readFile(output), "// the earlier pack\n");
        else
            EXPECT_FALSE(boost::filesystem::exists(output));
        int entries = 0;
        for (boost::filesystem::directory_iterator it(tmpDir()), end; it != end; ++it)
            ++entries;
        EXPECT_EQ(entries, c.earlier ? 2 : 1) << "a part-written file is left behind";
    }
}

} // namespace
