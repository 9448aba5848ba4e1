// The quick-connect bar's fields as a site, and the list of the last
// connections.
#include <gtest/gtest.h>

#include "profiles/quick_connect.h"

namespace {

TEST(QuickConnect, FieldsBecomeASite)
{
    using qvtf::quick_connect_error;
    const struct {
        const char* host_field;
        const char* user;
        const char* password;
        const char* port;
        quick_connect_error error;
        const char* host;
        int port_out;
        const char* user_out;
        const char* password_out;
        const char* folder;
    } rows[] = {
        {"example.org", "", "", "", qvtf::quick_ok, "example.org", 21, "", "", ""},
        {"  example.org:2121 ", "bob", "pw", "", qvtf::quick_ok, "example.org", 2121, "bob", "pw", ""},
        {"example.org:2121", "", "", "990", qvtf::quick_ok, "example.org", 990, "", "", ""},
        {"[::1]:2121", "", "", "", qvtf::quick_ok, "::1", 2121, "", "", ""},
        {"[::1]", "", "", "", qvtf::quick_ok, "::1", 21, "", "", ""},
        {"::1", "", "", "", qvtf::quick_ok, "::1", 21, "", "", ""},
        {"fe80::1:2", "", "", "", qvtf::quick_ok, "fe80::1:2", 21, "", "", ""},
        {"FTP://amy:se%40cret@host:21/pub/www", "", "", "", qvtf::quick_ok, "host", 21, "amy", "se@cret", "/pub/www"},
        {"ftp://amy:url@[::1]:2121/", "typed", "typedpw", "", qvtf::quick_ok, "::1", 2121, "typed", "typedpw", "/"},
        {"ftp://a@b@host", "", "", "", qvtf::quick_ok, "host", 21, "a@b", "", ""},
        {"ftps://host", "", "", "", qvtf::quick_ok, "host", 990, "", "", ""},
        {"sftp://amy@[::1]/home", "", "pw", "", qvtf::quick_ok, "::1", 22, "amy", "pw", "/home"},
        {"SFTP://host:2222", "", "", "", qvtf::quick_ok, "host", 2222, "", "", ""},
        {"http://host", "", "", "", qvtf::quick_bad_prefix, "", 0, "", "", ""},
        {"", "", "", "", qvtf::quick_no_host, "", 0, "", "", ""},
        {"ftp://user@", "", "", "", qvtf::quick_no_host, "", 0, "", "", ""},
        {"[::1", "", "", "", qvtf::quick_no_host, "", 0, "", "", ""},
        {"[::1]2121", "", "", "", qvtf::quick_bad_port, "", 0, "", "", ""},
        {"host:0", "", "", "", qvtf::quick_bad_port, "", 0, "", "", ""},
        {"host:65536", "", "", "", qvtf::quick_bad_port, "", 0, "", "", ""},
        {"host", "", "", "21x", qvtf::quick_bad_port, "", 0, "", "", ""},
        {"host:", "", "", "", qvtf::quick_bad_port, "", 0, "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host_field);
        const qvtf::quick_connect_result r =
            qvtf::parse_quick_connect(row.host_field, row.user, row.password, row.port);
        EXPECT_EQ(r.error, row.error);
        if (row.error != qvtf::quick_ok)
            continue;
        EXPECT_EQ(r.site.host.view(), row.host);
        EXPECT_EQ(r.site.port, row.port_out);
        EXPECT_EQ(r.site.user_name.view(), row.user_out);
        EXPECT_EQ(r.site.password.view(), row.password_out);
        EXPECT_EQ(r.site.initial_folder.view(), row.folder);
    }
}

// The prefix picks the protocol and the encryption, and the history keeps
// them in the host text it shows again.
TEST(QuickConnect, PrefixesChooseProtocolAndEncryption)
{
    using qvtf::remote_encryption;
    using qvtf::remote_protocol;
    const struct {
        const char* host_field;
        remote_protocol protocol;
        remote_encryption encryption;
        const char* kept;
    } rows[] = {
        {"example.org", remote_protocol::ftp, remote_encryption::explicit_if_available, "example.org"},
        {"ftp://example.org", remote_protocol::ftp, remote_encryption::explicit_if_available, "example.org"},
        {"ftps://example.org:2990", remote_protocol::ftp, remote_encryption::implicit, "ftps://example.org"},
        {"FTPES://example.org", remote_protocol::ftp, remote_encryption::require_explicit, "ftpes://example.org"},
        {"sftp://[::1]:2222", remote_protocol::sftp, remote_encryption::explicit_if_available, "sftp://[::1]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host_field);
        const qvtf::quick_connect_result r = qvtf::parse_quick_connect(row.host_field, "", "", "");
        ASSERT_EQ(r.error, qvtf::quick_ok);
        EXPECT_EQ(r.site.protocol, row.protocol);
        EXPECT_EQ(r.site.encryption, row.encryption);
        const std::string kept = qvtf::quick_connect_host_text(r.site);
        EXPECT_EQ(kept, row.kept);
        // What the history shows parses back to the same kind of site.
        const qvtf::quick_connect_result again = qvtf::parse_quick_connect(kept, "", "", "");
        EXPECT_EQ(again.site.protocol, row.protocol);
        EXPECT_EQ(again.site.encryption, row.encryption);
        EXPECT_EQ(again.site.host.view(), r.site.host.view());
    }
}

TEST(QuickConnect, TheLastTenConnectionsNewestFirst)
{
    std::vector<qvtf::quick_connect_entry> list;
    for (int i = 0; i < 12; ++i)
        qvtf::remember_connection(list, {"h" + std::to_string(i), 21, "u"});
    qvtf::remember_connection(list, {"h5", 21, "u"});
    ASSERT_EQ(list.size(), qvtf::quick_connect_kept);
    EXPECT_EQ(list[0].host, "h5");
    EXPECT_EQ(list[1].host, "h11");
    EXPECT_EQ(list.back().host, "h2");
    list.push_back({"bad\thost", 21, "u"});
    const auto back = qvtf::parse_connections(qvtf::connections_text(list) + "x\t0\tu\nbroken\n");
    EXPECT_EQ(back, std::vector<qvtf::quick_connect_entry>(list.begin(), list.begin() + 10));
}

}  // namespace
