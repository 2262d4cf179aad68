# seektext
