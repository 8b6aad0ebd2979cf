// The drive core's compiled voicing tables against the file they are written from
// (resources/data/drive_voicing.json, which the training scripts read too): every table of the file
// is compiled, with every value, and nothing else is.
#include <DriveVoicing.h>

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{
void flatten(const juce::var& value, std::vector<juce::var>& into)
{
    if (const auto* array = value.getArray())
    {
        for (const auto& element : *array)
            flatten(element, into);
        return;
    }
    into.push_back(value);
}

const DriveVoicing::TableView* compiledTable(const std::string& name)
{
    for (const auto& table : DriveVoicing::allTables)
        if (table.name == name)
            return &table;
    return nullptr;
}
} // namespace

TEST(DriveVoicing, CompiledTablesHoldEveryValueOfTheFile)
{
    const juce::File file(QUILLMARK_VOICING_FILE);
    const juce::var root = juce::JSON::parse(file.loadFileAsString());
    const auto* tables = root["tables"].getArray();
    ASSERT_NE(tables, nullptr) << "cannot read " << QUILLMARK_VOICING_FILE;

    std::set<std::string> names;
    for (const auto& entry : *tables)
    {
        const std::string name = entry["name"].toString().toStdString();
        const std::string type = entry["type"].toString().toStdString();
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.insert(name).second) << "named twice";
        EXPECT_FALSE(entry["madeBy"].toString().isEmpty()) << "says which tool made it";
        const auto* compiled = compiledTable(name);
        ASSERT_NE(compiled, nullptr) << "not compiled";
        EXPECT_EQ(compiled->type, type);

        std::vector<juce::var> values;
        flatten(entry["value"], values);
        ASSERT_EQ(compiled->count, values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            // The file's decimal read as a double first: for these short decimals that rounds to
            // the same float as the compiler's direct reading of the literal.
            if (type == "float")
                EXPECT_EQ(static_cast<const float*>(compiled->values)[i], (float)(double)values[i]) << i;
            else if (type == "double")
                EXPECT_EQ(static_cast<const double*>(compiled->values)[i], (double)values[i]) << i;
            else if (type == "int")
                EXPECT_EQ(static_cast<const int*>(compiled->values)[i], (int)values[i]) << i;
            else
                EXPECT_EQ(static_cast<const std::string_view*>(compiled->values)[i],
                          values[i].toString().toStdString())
                    << i;
        }
    }
    EXPECT_EQ(names.size(), DriveVoicing::allTables.size()) << "the header holds a table the file lacks";
}
