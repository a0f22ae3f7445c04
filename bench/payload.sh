# Sourced by the comparison scripts of this folder.

# A payload whose one package expands the folder `files` into
# $(ProgramFiles)/Bench.
write_manifest() {
    local payload=$1 folders=$2
    mkdir -p "$payload/resources"
    echo icon > "$payload/resources/icon.png"
    cat > "$payload/installer.xml" <<EOF
<installer>
  <product><id>bench</id><name>Bench</name><version>1.0</version><company>Bench</company></product>
  <package id="files" name="Files" default="true">
    <target create="true" cleanup="true">\$(ProgramFiles)/Bench</target>
    <root>files</root>
    <content>$folders</content>
  </package>
</installer>
EOF
}
