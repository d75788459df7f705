#!/bin/sh
echo "Hello from the qbxsfx demo."
